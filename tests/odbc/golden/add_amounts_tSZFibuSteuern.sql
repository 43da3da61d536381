IF OBJECT_ID(N'[dbo].[tSZFibuSteuern]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[tSZFibuSteuern] existiert nicht.', 1;
DECLARE @vorhanden nvarchar(max) = N'';
BEGIN TRY
    BEGIN TRANSACTION;
    IF COL_LENGTH(N'[dbo].[tSZFibuSteuern]', N'dcEinlVJ') IS NULL
    BEGIN
        ALTER TABLE [dbo].[tSZFibuSteuern] ADD [dcEinlVJ] money NULL;
        EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Einlagen Vorjahre', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tSZFibuSteuern', @level2type = N'COLUMN', @level2name = N'dcEinlVJ';
    END
    ELSE
        SET @vorhanden = @vorhanden + N', [dcEinlVJ]';
    IF COL_LENGTH(N'[dbo].[tSZFibuSteuern]', N'dcEntnVJ') IS NULL
    BEGIN
        ALTER TABLE [dbo].[tSZFibuSteuern] ADD [dcEntnVJ] money NULL;
        EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Entnahmen Vorjahre', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tSZFibuSteuern', @level2type = N'COLUMN', @level2name = N'dcEntnVJ';
    END
    ELSE
        SET @vorhanden = @vorhanden + N', [dcEntnVJ]';
    COMMIT TRANSACTION;
END TRY
BEGIN CATCH
    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;
    THROW;
END CATCH;
IF @vorhanden <> N''
BEGIN
    DECLARE @meldung nvarchar(2048) = N'Spalte bereits vorhanden in der Tabelle [dbo].[tSZFibuSteuern]: ' + STUFF(@vorhanden, 1, 2, N'') + N'.';
    THROW 50500, @meldung, 1;
END;
