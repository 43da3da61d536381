DECLARE @name sysname = (SELECT TOP (1) k.name FROM sys.key_constraints AS k INNER JOIN sys.indexes AS i ON i.object_id = k.parent_object_id AND i.is_primary_key = 1 WHERE k.parent_object_id = OBJECT_ID(N'[dbo].[tEMVOnlKonten]') AND k.type = N'PK' AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 2 AND EXISTS (SELECT 1 FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal = 1 AND c.name = N'flPerson') AND EXISTS (SELECT 1 FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal = 2 AND c.name = N'OKto_Typ_1'));
IF @name IS NULL
    THROW 50503, N'Die Tabelle [dbo].[tEMVOnlKonten] hat keinen Primärschlüssel über ([flPerson], [OKto_Typ_1]).', 1;
DECLARE @sql nvarchar(max), @grund nvarchar(2048);
WHILE @name IS NOT NULL
BEGIN
    SET @sql = N'ALTER TABLE [dbo].[tEMVOnlKonten] DROP CONSTRAINT ' + N'[' + REPLACE(@name, N']', N']]') + N']' + N';';
    BEGIN TRY
        EXEC sys.sp_executesql @sql;
    END TRY
    BEGIN CATCH
        SET @grund = N'Das Objekt ' + N'[' + REPLACE(@name, N']', N']]') + N']' + N' ist vorhanden, ließ sich aber nicht löschen: Fehler ' + CAST(ERROR_NUMBER() AS nvarchar(12)) + N': ' + ERROR_MESSAGE();
        THROW 50509, @grund, 1;
    END CATCH;
    SET @name = (SELECT TOP (1) k.name FROM sys.key_constraints AS k INNER JOIN sys.indexes AS i ON i.object_id = k.parent_object_id AND i.is_primary_key = 1 WHERE k.parent_object_id = OBJECT_ID(N'[dbo].[tEMVOnlKonten]') AND k.type = N'PK' AND (SELECT COUNT(*) FROM sys.index_columns AS ic WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal > 0) = 2 AND EXISTS (SELECT 1 FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal = 1 AND c.name = N'flPerson') AND EXISTS (SELECT 1 FROM sys.index_columns AS ic INNER JOIN sys.columns AS c ON c.object_id = ic.object_id AND c.column_id = ic.column_id WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id AND ic.key_ordinal = 2 AND c.name = N'OKto_Typ_1'));
END;
