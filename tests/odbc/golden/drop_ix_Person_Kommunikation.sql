DECLARE @name sysname = (SELECT TOP (1) i.name FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[Person_Kommunikation]') AND i.type IN (1, 2) AND i.is_primary_key = 0 AND i.is_unique_constraint = 0 AND i.is_unique = 0 AND i.is_hypothetical = 0 AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 1 AND EXISTS (SELECT 1 FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal = 1 AND c.name = N'Ps_Id') ORDER BY i.index_id);
IF @name IS NULL
    THROW 50503, N'Die Tabelle [dbo].[Person_Kommunikation] hat keinen Index über ([Ps_Id]).', 1;
DECLARE @sql nvarchar(max);
WHILE @name IS NOT NULL
BEGIN
    SET @sql = N'DROP INDEX ' + QUOTENAME(@name) + N' ON [dbo].[Person_Kommunikation];';
    EXEC sys.sp_executesql @sql;
    SET @name = (SELECT TOP (1) i.name FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[Person_Kommunikation]') AND i.type IN (1, 2) AND i.is_primary_key = 0 AND i.is_unique_constraint = 0 AND i.is_unique = 0 AND i.is_hypothetical = 0 AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 1 AND EXISTS (SELECT 1 FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal = 1 AND c.name = N'Ps_Id') ORDER BY i.index_id);
END;
