IF OBJECT_ID(N'[dbo].[tOnlineKonto]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[tOnlineKonto] existiert nicht.', 1;
IF OBJECT_ID(N'[dbo].[Person_v4]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[Person_v4] existiert nicht.', 1;
IF COL_LENGTH(N'[dbo].[tOnlineKonto]', N'flIdPs') IS NULL
    THROW 50502, N'Die Spalte [flIdPs] fehlt in der Tabelle [dbo].[tOnlineKonto].', 1;
IF COL_LENGTH(N'[dbo].[Person_v4]', N'Ps_Id') IS NULL
    THROW 50502, N'Die Spalte [Ps_Id] fehlt in der Tabelle [dbo].[Person_v4].', 1;
IF EXISTS (SELECT TOP (1) fk.name FROM sys.foreign_keys AS fk WHERE fk.parent_object_id = OBJECT_ID(N'[dbo].[tOnlineKonto]') AND fk.referenced_object_id = OBJECT_ID(N'[dbo].[Person_v4]') AND (SELECT COUNT(*) FROM sys.foreign_key_columns AS fc WHERE fc.constraint_object_id = fk.object_id) = 1 AND EXISTS (SELECT 1 FROM sys.foreign_key_columns AS fc INNER JOIN sys.columns AS cc ON cc.object_id = fc.parent_object_id AND cc.column_id = fc.parent_column_id INNER JOIN sys.columns AS pc ON pc.object_id = fc.referenced_object_id AND pc.column_id = fc.referenced_column_id WHERE fc.constraint_object_id = fk.object_id AND cc.name = N'flIdPs' AND pc.name = N'Ps_Id') ORDER BY fk.object_id)
    THROW 50504, N'Die Beziehung [dbo].[tOnlineKonto].[flIdPs] -> [dbo].[Person_v4].[Ps_Id] existiert bereits.', 1;
ALTER TABLE [dbo].[tOnlineKonto] ADD CONSTRAINT [FK_tOnlineKonto_Person_v4_flIdPs] FOREIGN KEY ([flIdPs]) REFERENCES [dbo].[Person_v4] ([Ps_Id]) ON DELETE NO ACTION;
