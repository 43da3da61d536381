IF OBJECT_ID(N'[dbo].[tOnlineKonto]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[tOnlineKonto] existiert nicht.', 1;
IF COL_LENGTH(N'[dbo].[tOnlineKonto]', N'flIdZeit') IS NULL
    THROW 50502, N'Die Spalte [flIdZeit] fehlt in der Tabelle [dbo].[tOnlineKonto].', 1;
IF EXISTS (SELECT TOP (1) i.name FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[tOnlineKonto]') AND i.type IN (1, 2) AND i.is_primary_key = 0 AND i.is_unique_constraint = 0 AND i.is_unique = 0 AND i.is_hypothetical = 0 AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 1 AND EXISTS (SELECT 1 FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal = 1 AND c.name = N'flIdZeit') ORDER BY i.index_id)
    THROW 50504, N'Ein Index über ([flIdZeit]) existiert bereits in der Tabelle [dbo].[tOnlineKonto].', 1;
CREATE NONCLUSTERED INDEX [IX_tOnlineKonto_flIdZeit] ON [dbo].[tOnlineKonto] ([flIdZeit] ASC);
