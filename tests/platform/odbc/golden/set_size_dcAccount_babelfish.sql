DECLARE @typ sysname, @nullbar bit, @laenge smallint, @sortierung sysname;
SELECT @typ = t.name, @nullbar = c.is_nullable, @laenge = c.max_length, @sortierung = c.collation_name
FROM sys.columns AS c INNER JOIN sys.types AS t ON t.user_type_id = c.system_type_id
WHERE c.object_id = OBJECT_ID(N'[dbo].[tOnlineKonto]') AND c.name = N'dcAccount';
IF @typ IS NULL
    THROW 50502, N'Die Spalte [dcAccount] fehlt in der Tabelle [dbo].[tOnlineKonto].', 1;
IF @typ NOT IN (N'nvarchar', N'varchar', N'nchar', N'char')
    THROW 50501, N'Die Spalte [dcAccount] der Tabelle [dbo].[tOnlineKonto] ist keine Textspalte.', 1;
IF @laenge <> CASE WHEN @typ IN (N'nvarchar', N'nchar') THEN 510 ELSE 255 END
BEGIN
    DECLARE @sql nvarchar(max) = N'ALTER TABLE [dbo].[tOnlineKonto] ALTER COLUMN [dcAccount] ' + @typ + N'(255)' + N';';
    EXEC sys.sp_executesql @sql;
END;
IF OBJECT_ID(N'[dbo].[tSysQuorColumns]', N'U') IS NOT NULL AND OBJECT_ID(N'[dbo].[tSysQuorTables]', N'U') IS NOT NULL
    UPDATE qc SET qc.dlDataSize = 255 FROM [dbo].[tSysQuorColumns] AS qc INNER JOIN [dbo].[tSysQuorTables] AS qt ON qt.IDSysQuorTables = qc.flTable WHERE qt.dcTableName = N'tOnlineKonto' AND qc.dcColumnName = N'dcAccount' AND (qc.dlDataSize IS NULL OR qc.dlDataSize <> 255);
