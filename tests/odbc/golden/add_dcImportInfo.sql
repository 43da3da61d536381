IF OBJECT_ID(N'[dbo].[STM_BKtoZusatz]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[STM_BKtoZusatz] existiert nicht.', 1;
DECLARE @vorhanden nvarchar(max) = N'';
BEGIN TRY
    BEGIN TRANSACTION;
    IF COL_LENGTH(N'[dbo].[STM_BKtoZusatz]', N'dcImportInfo') IS NULL
    BEGIN
        ALTER TABLE [dbo].[STM_BKtoZusatz] ADD [dcImportInfo] nvarchar(512) NOT NULL CONSTRAINT [DF_STM_BKtoZusatz_dcImportInfo] DEFAULT (N'||||||||||');
        EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Zusatzinformationen für Import aus dem Bankauszug', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'STM_BKtoZusatz', @level2type = N'COLUMN', @level2name = N'dcImportInfo';
    END
    ELSE
        SET @vorhanden = @vorhanden + N', [dcImportInfo]';
    COMMIT TRANSACTION;
END TRY
BEGIN CATCH
    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;
    THROW;
END CATCH;
IF @vorhanden <> N''
BEGIN
    DECLARE @meldung nvarchar(2048) = N'Spalte bereits vorhanden in der Tabelle [dbo].[STM_BKtoZusatz]: ' + STUFF(@vorhanden, 1, 2, N'') + N'.';
    THROW 50500, @meldung, 1;
END;
