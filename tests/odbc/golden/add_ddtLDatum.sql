IF OBJECT_ID(N'[dbo].[Buchungssatz]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[Buchungssatz] existiert nicht.', 1;
DECLARE @vorhanden nvarchar(max) = N'';
BEGIN TRY
    BEGIN TRANSACTION;
    IF COL_LENGTH(N'[dbo].[Buchungssatz]', N'ddtLDatum') IS NULL
    BEGIN
        ALTER TABLE [dbo].[Buchungssatz] ADD [ddtLDatum] datetime NULL;
        EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Leistungsdatum', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'Buchungssatz', @level2type = N'COLUMN', @level2name = N'ddtLDatum';
    END
    ELSE
        SET @vorhanden = @vorhanden + N', [ddtLDatum]';
    COMMIT TRANSACTION;
END TRY
BEGIN CATCH
    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;
    THROW;
END CATCH;
IF @vorhanden <> N''
BEGIN
    DECLARE @meldung nvarchar(2048) = N'Spalte bereits vorhanden in der Tabelle [dbo].[Buchungssatz]: ' + STUFF(@vorhanden, 1, 2, N'') + N'.';
    THROW 50500, @meldung, 1;
END;
