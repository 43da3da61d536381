IF OBJECT_ID(N'[dbo].[tEMVReWeWJ]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[tEMVReWeWJ] existiert nicht.', 1;
DECLARE @vorhanden nvarchar(max) = N'';
BEGIN TRY
    BEGIN TRANSACTION;
    IF COL_LENGTH(N'[dbo].[tEMVReWeWJ]', N'WJ_FibuLeistMon') IS NULL
    BEGIN
        ALTER TABLE [dbo].[tEMVReWeWJ] ADD [WJ_FibuLeistMon] bit NOT NULL CONSTRAINT [DF_tEMVReWeWJ_WJ_FibuLeistMon] DEFAULT (0);
        EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Erfassung mit Leistungsdatum in der Buchungsmaschine', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tEMVReWeWJ', @level2type = N'COLUMN', @level2name = N'WJ_FibuLeistMon';
    END
    ELSE
        SET @vorhanden = @vorhanden + N', [WJ_FibuLeistMon]';
    COMMIT TRANSACTION;
END TRY
BEGIN CATCH
    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;
    THROW;
END CATCH;
IF @vorhanden <> N''
BEGIN
    DECLARE @meldung nvarchar(2048) = N'Spalte bereits vorhanden in der Tabelle [dbo].[tEMVReWeWJ]: ' + STUFF(@vorhanden, 1, 2, N'') + N'.';
    THROW 50500, @meldung, 1;
END;
