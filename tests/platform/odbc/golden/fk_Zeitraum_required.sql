IF OBJECT_ID(N'[dbo].[tOnlineKonto]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[tOnlineKonto] existiert nicht.', 1;
IF OBJECT_ID(N'[dbo].[Zeitraum]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[Zeitraum] existiert nicht.', 1;
IF COL_LENGTH(N'[dbo].[tOnlineKonto]', N'flIdZeit') IS NULL
    THROW 50502, N'Die Spalte [flIdZeit] fehlt in der Tabelle [dbo].[tOnlineKonto].', 1;
IF COL_LENGTH(N'[dbo].[Zeitraum]', N'Zt_Id') IS NULL
    THROW 50502, N'Die Spalte [Zt_Id] fehlt in der Tabelle [dbo].[Zeitraum].', 1;
IF EXISTS (SELECT TOP (1) fk.name FROM sys.foreign_keys AS fk WHERE fk.parent_object_id = OBJECT_ID(N'[dbo].[tOnlineKonto]') AND fk.referenced_object_id = OBJECT_ID(N'[dbo].[Zeitraum]') AND (SELECT COUNT(*) FROM sys.foreign_key_columns AS fc WHERE fc.constraint_object_id = fk.object_id) = 1 AND EXISTS (SELECT 1 FROM sys.foreign_key_columns AS fc INNER JOIN sys.columns AS cc ON cc.object_id = fc.parent_object_id AND cc.column_id = fc.parent_column_id INNER JOIN sys.columns AS pc ON pc.object_id = fc.referenced_object_id AND pc.column_id = fc.referenced_column_id WHERE fc.constraint_object_id = fk.object_id AND cc.name = N'flIdZeit' AND pc.name = N'Zt_Id') ORDER BY fk.object_id)
    THROW 50504, N'Die Beziehung [dbo].[tOnlineKonto].[flIdZeit] -> [dbo].[Zeitraum].[Zt_Id] existiert bereits.', 1;
ALTER TABLE [dbo].[tOnlineKonto] ADD CONSTRAINT [FK_tOnlineKonto_Zeitraum_flIdZeit] FOREIGN KEY ([flIdZeit]) REFERENCES [dbo].[Zeitraum] ([Zt_Id]) ON DELETE NO ACTION;
