IF OBJECT_ID(N'[dbo].[Person_Wirtschaftsjahr]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[Person_Wirtschaftsjahr] existiert nicht.', 1;
DECLARE @vorhanden nvarchar(max) = N'';
BEGIN TRY
    BEGIN TRANSACTION;
    IF COL_LENGTH(N'[dbo].[Person_Wirtschaftsjahr]', N'dbFibuLeistungsmonat') IS NULL
    BEGIN
        ALTER TABLE [dbo].[Person_Wirtschaftsjahr] ADD [dbFibuLeistungsmonat] bit NOT NULL CONSTRAINT [DF_Person_Wirtschaftsjahr_dbFibuLeistungsmonat] DEFAULT (0);
        EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'''Fibu Erfassung mit Leistungsmonat''', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'Person_Wirtschaftsjahr', @level2type = N'COLUMN', @level2name = N'dbFibuLeistungsmonat';
    END
    ELSE
        SET @vorhanden = @vorhanden + N', [dbFibuLeistungsmonat]';
    COMMIT TRANSACTION;
END TRY
BEGIN CATCH
    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;
    THROW;
END CATCH;
IF @vorhanden <> N''
BEGIN
    DECLARE @meldung nvarchar(2048) = N'Spalte bereits vorhanden in der Tabelle [dbo].[Person_Wirtschaftsjahr]: ' + STUFF(@vorhanden, 1, 2, N'') + N'.';
    THROW 50500, @meldung, 1;
END;
