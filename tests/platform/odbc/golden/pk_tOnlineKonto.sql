IF OBJECT_ID(N'[dbo].[tOnlineKonto]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[tOnlineKonto] existiert nicht.', 1;
IF COL_LENGTH(N'[dbo].[tOnlineKonto]', N'idOnlineKonto') IS NULL
    THROW 50502, N'Die Spalte [idOnlineKonto] fehlt in der Tabelle [dbo].[tOnlineKonto].', 1;
IF EXISTS (SELECT 1 FROM sys.key_constraints AS k WHERE k.parent_object_id = OBJECT_ID(N'[dbo].[tOnlineKonto]') AND k.type = N'PK')
    THROW 50504, N'Die Tabelle [dbo].[tOnlineKonto] hat bereits einen Primärschlüssel.', 1;
ALTER TABLE [dbo].[tOnlineKonto] ADD CONSTRAINT [PK_tOnlineKonto] PRIMARY KEY ([idOnlineKonto] ASC);
