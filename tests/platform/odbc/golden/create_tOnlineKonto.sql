IF OBJECT_ID(N'[dbo].[tOnlineKonto]') IS NOT NULL
    THROW 50016, N'Die Tabelle [dbo].[tOnlineKonto] existiert bereits.', 1;
DECLARE @offen int = @@TRANCOUNT;
BEGIN TRY
    IF @offen = 0
        BEGIN TRANSACTION;
    ELSE
        SAVE TRANSACTION xemy_schritt;
    CREATE TABLE [dbo].[tOnlineKonto] (
        [idOnlineKonto] int IDENTITY(1,1) NOT NULL,
        [flIdZeit] int NOT NULL,
        [flIdPs] int NOT NULL,
        [dlKontotyp] int NOT NULL CONSTRAINT [DF_tOnlineKonto_dlKontotyp] DEFAULT (1),
        [dcAccount] nvarchar(255) NULL,
        [ddBankkonto] float NULL,
        [dcAbwInhaber] nvarchar(50) NULL,
        [flAdresse] int NULL,
        [dcAnsprechp] nvarchar(50) NULL,
        [dcTelefon] nvarchar(20) NULL
    );
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'19.02 Onlinekonten, z.B. PayPal (RQ)', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tOnlineKonto';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Zt_Id aus Tabelle Zeitraum', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tOnlineKonto', @level2type = N'COLUMN', @level2name = N'flIdZeit';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Ps_Id aus Tabelle Person_v4', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tOnlineKonto', @level2type = N'COLUMN', @level2name = N'flIdPs';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Kontotyp (Paypal, Amazon, Stripe)', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tOnlineKonto', @level2type = N'COLUMN', @level2name = N'dlKontotyp';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'z.B. die E-Mail Adresse zur Anmeldung im PayPal Account', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tOnlineKonto', @level2type = N'COLUMN', @level2name = N'dcAccount';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Bankkonto (Fibu-Kontonummer) für die Buchungserzeugung aus dem Bankauszug', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tOnlineKonto', @level2type = N'COLUMN', @level2name = N'ddBankkonto';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'abweichender Kontoinhaber', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tOnlineKonto', @level2type = N'COLUMN', @level2name = N'dcAbwInhaber';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'ID der Adresse des abweichenden Kontoinhabers', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tOnlineKonto', @level2type = N'COLUMN', @level2name = N'flAdresse';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Ansprechpartner', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tOnlineKonto', @level2type = N'COLUMN', @level2name = N'dcAnsprechp';
    EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Telefonnummer', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'tOnlineKonto', @level2type = N'COLUMN', @level2name = N'dcTelefon';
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
