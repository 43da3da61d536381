DECLARE @name sysname = (SELECT TOP (1) i.name FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[Person_Kommunikation]') AND i.type IN (1, 2) AND i.is_primary_key = 0 AND i.is_unique_constraint = 0 AND i.is_unique = 0 AND i.is_hypothetical = 0 AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 1 AND EXISTS (SELECT 1 FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal = 1 AND c.name = N'Ps_Id') ORDER BY i.index_id);
IF @name IS NULL
    THROW 50503, N'Die Tabelle [dbo].[Person_Kommunikation] hat keinen Index über ([Ps_Id]).', 1;
DECLARE @sql nvarchar(max), @grund nvarchar(2048);
WHILE @name IS NOT NULL
BEGIN
    SET @sql = N'DROP INDEX ' + N'[' + REPLACE(@name, N']', N']]') + N']' + N' ON [dbo].[Person_Kommunikation];';
    BEGIN TRY
        EXEC sys.sp_executesql @sql;
    END TRY
    BEGIN CATCH
        SET @grund = N'Das Objekt ' + N'[' + REPLACE(@name, N']', N']]') + N']' + N' ist vorhanden, ließ sich aber nicht löschen: Fehler ' + CAST(ERROR_NUMBER() AS nvarchar(12)) + N': ' + ERROR_MESSAGE();
        THROW 50509, @grund, 1;
    END CATCH;
    SET @name = (SELECT TOP (1) i.name FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID(N'[dbo].[Person_Kommunikation]') AND i.type IN (1, 2) AND i.is_primary_key = 0 AND i.is_unique_constraint = 0 AND i.is_unique = 0 AND i.is_hypothetical = 0 AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 1 AND EXISTS (SELECT 1 FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal = 1 AND c.name = N'Ps_Id') ORDER BY i.index_id);
END;
