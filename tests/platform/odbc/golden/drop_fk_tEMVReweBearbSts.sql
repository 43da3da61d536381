DECLARE @name sysname = (SELECT TOP (1) fk.name FROM sys.foreign_keys AS fk WHERE fk.parent_object_id = OBJECT_ID(N'[dbo].[tEMVReweBearbSts]') AND fk.referenced_object_id = OBJECT_ID(N'[dbo].[tEMVMain]') AND (SELECT COUNT(*) FROM sys.foreign_key_columns AS fc WHERE fc.constraint_object_id = fk.object_id) = 1 AND EXISTS (SELECT 1 FROM sys.foreign_key_columns AS fc INNER JOIN sys.columns AS cc ON cc.object_id = fc.parent_object_id AND cc.column_id = fc.parent_column_id INNER JOIN sys.columns AS pc ON pc.object_id = fc.referenced_object_id AND pc.column_id = fc.referenced_column_id WHERE fc.constraint_object_id = fk.object_id AND cc.name = N'flPerson' AND pc.name = N'idPerson') ORDER BY fk.object_id);
IF @name IS NULL
    THROW 50503, N'Die Beziehung [dbo].[tEMVReweBearbSts].[flPerson] -> [dbo].[tEMVMain].[idPerson] existiert nicht.', 1;
DECLARE @sql nvarchar(max), @grund nvarchar(2048);
WHILE @name IS NOT NULL
BEGIN
    SET @sql = N'ALTER TABLE [dbo].[tEMVReweBearbSts] DROP CONSTRAINT ' + N'[' + REPLACE(@name, N']', N']]') + N']' + N';';
    BEGIN TRY
        EXEC sys.sp_executesql @sql;
    END TRY
    BEGIN CATCH
        SET @grund = N'Das Objekt ' + N'[' + REPLACE(@name, N']', N']]') + N']' + N' ist vorhanden, ließ sich aber nicht löschen: Fehler ' + CAST(ERROR_NUMBER() AS nvarchar(12)) + N': ' + ERROR_MESSAGE();
        THROW 50509, @grund, 1;
    END CATCH;
    SET @name = (SELECT TOP (1) fk.name FROM sys.foreign_keys AS fk WHERE fk.parent_object_id = OBJECT_ID(N'[dbo].[tEMVReweBearbSts]') AND fk.referenced_object_id = OBJECT_ID(N'[dbo].[tEMVMain]') AND (SELECT COUNT(*) FROM sys.foreign_key_columns AS fc WHERE fc.constraint_object_id = fk.object_id) = 1 AND EXISTS (SELECT 1 FROM sys.foreign_key_columns AS fc INNER JOIN sys.columns AS cc ON cc.object_id = fc.parent_object_id AND cc.column_id = fc.parent_column_id INNER JOIN sys.columns AS pc ON pc.object_id = fc.referenced_object_id AND pc.column_id = fc.referenced_column_id WHERE fc.constraint_object_id = fk.object_id AND cc.name = N'flPerson' AND pc.name = N'idPerson') ORDER BY fk.object_id);
END;
