IF OBJECT_ID(N'[dbo].[Steuersatz]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[Steuersatz] existiert nicht.', 1;
DECLARE @vorhanden nvarchar(max) = N'';
BEGIN TRY
    BEGIN TRANSACTION;
    IF COL_LENGTH(N'[dbo].[Steuersatz]', N'dlKtoVStFolgepabz') IS NULL
    BEGIN
        ALTER TABLE [dbo].[Steuersatz] ADD [dlKtoVStFolgepabz] float NULL CONSTRAINT [DF_Steuersatz_dlKtoVStFolgepabz] DEFAULT (0) WITH VALUES;
        EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Konto für Vorsteuer in Folgeperiode abziehbar', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'Steuersatz', @level2type = N'COLUMN', @level2name = N'dlKtoVStFolgepabz';
    END
    ELSE
        SET @vorhanden = @vorhanden + N', [dlKtoVStFolgepabz]';
    IF COL_LENGTH(N'[dbo].[Steuersatz]', N'dlKtoUStFolgepfaellig') IS NULL
    BEGIN
        ALTER TABLE [dbo].[Steuersatz] ADD [dlKtoUStFolgepfaellig] float NULL CONSTRAINT [DF_Steuersatz_dlKtoUStFolgepfaellig] DEFAULT (0) WITH VALUES;
        EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Konto für Umsatzsteuer in Folgeperiode fällig 13b(2) USt', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'Steuersatz', @level2type = N'COLUMN', @level2name = N'dlKtoUStFolgepfaellig';
    END
    ELSE
        SET @vorhanden = @vorhanden + N', [dlKtoUStFolgepfaellig]';
    COMMIT TRANSACTION;
END TRY
BEGIN CATCH
    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;
    THROW;
END CATCH;
IF @vorhanden <> N''
BEGIN
    DECLARE @meldung nvarchar(2048) = N'Spalte bereits vorhanden in der Tabelle [dbo].[Steuersatz]: ' + STUFF(@vorhanden, 1, 2, N'') + N'.';
    THROW 50500, @meldung, 1;
END;
