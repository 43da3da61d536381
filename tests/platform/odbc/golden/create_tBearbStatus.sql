IF OBJECT_ID(N'[dbo].[tBearbStatus]') IS NOT NULL
    THROW 50016, N'Die Tabelle [dbo].[tBearbStatus] existiert bereits.', 1;
DECLARE @offen int = @@TRANCOUNT;
BEGIN TRY
    IF @offen = 0
        BEGIN TRANSACTION;
    ELSE
        SAVE TRANSACTION xemy_schritt;
    CREATE TABLE [dbo].[tBearbStatus] (
        [idBearbStatus] int IDENTITY(1,1) NOT NULL,
        [flIdMitarb] int NOT NULL,
        [flIdWj] int NOT NULL,
        [dlMonat] int NOT NULL,
        [dlStatus] int NOT NULL CONSTRAINT [DF_tBearbStatus_dlStatus] DEFAULT (0),
        [dlAktion] int NOT NULL CONSTRAINT [DF_tBearbStatus_dlAktion] DEFAULT (0),
        [ddtDatum] datetime NOT NULL
    );
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'19.02 Bearbeitungsstatus Rewe (RQ)', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tBearbStatus';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Mitarbeiter-Id (Person_v4)', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tBearbStatus', @level2type = N'COLUMN', @level2name = N'flIdMitarb';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Id des Wirtschaftsjahres (Person_Wirtschaftsjahr)', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tBearbStatus', @level2type = N'COLUMN', @level2name = N'flIdWj';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Monat', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tBearbStatus', @level2type = N'COLUMN', @level2name = N'dlMonat';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Bearbeitungsstatus (1-In Bearbeitung, 2-Wiedervorlage usw. siehe XemConst.REWEBearbeitungsstatus)', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tBearbStatus', @level2type = N'COLUMN', @level2name = N'dlStatus';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Aktion, die zur Änderung des Bearbeitungsstatus geführt hat (XemConst.REWEBearbeitungsstatusAktion)', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tBearbStatus', @level2type = N'COLUMN', @level2name = N'dlAktion';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Datum der Änderung', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tBearbStatus', @level2type = N'COLUMN', @level2name = N'ddtDatum';
    IF @offen = 0
        COMMIT TRANSACTION;
END TRY
BEGIN CATCH
    IF @offen = 0 AND @@TRANCOUNT > 0
        ROLLBACK TRANSACTION;
    ELSE IF @offen > 0 AND XACT_STATE() = 1
        ROLLBACK TRANSACTION xemy_schritt;
    THROW;
END CATCH;
