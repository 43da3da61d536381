IF OBJECT_ID(N'[dbo].[Person_Wirtschaftsjahr]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[Person_Wirtschaftsjahr] existiert nicht.', 1;
DECLARE @vorhanden nvarchar(max) = N'', @neu int = 0;
DECLARE @offen int = @@TRANCOUNT;
BEGIN TRY
    IF @offen = 0
        BEGIN TRANSACTION;
    ELSE
        SAVE TRANSACTION xemy_schritt;
    IF COL_LENGTH(N'[dbo].[Person_Wirtschaftsjahr]', N'dbFibuLeistungsmonat') IS NULL
    BEGIN
        ALTER TABLE [dbo].[Person_Wirtschaftsjahr] ADD [dbFibuLeistungsmonat] bit NOT NULL CONSTRAINT [DF_Person_Wirtschaftsjahr_dbFibuLeistungsmonat] DEFAULT (0);
        EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'''Fibu Erfassung mit Leistungsmonat''', @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = N'Person_Wirtschaftsjahr', @level2type = N'COLUMN', @level2name = N'dbFibuLeistungsmonat';
        SET @neu = @neu + 1;
    END
    ELSE
        SET @vorhanden = @vorhanden + N', [dbFibuLeistungsmonat]';
    IF @neu > 0 AND OBJECT_ID(N'[dbo].[tSysQuorColumns]', N'U') IS NOT NULL AND OBJECT_ID(N'[dbo].[tSysQuorTables]', N'U') IS NOT NULL
        EXEC sys.sp_executesql N'INSERT INTO [dbo].[tSysQuorColumns] (flTable, dcColumnName, dlDataType, dlDataSize) SELECT t.IDSysQuorTables, isc.COLUMN_NAME, CASE isc.DATA_TYPE WHEN N''int'' THEN 4 WHEN N''smallint'' THEN 2 WHEN N''bit'' THEN 20 WHEN N''float'' THEN 7 WHEN N''money'' THEN 5 WHEN N''datetime'' THEN 8 WHEN N''date'' THEN 8 WHEN N''nvarchar'' THEN 10 WHEN N''nchar'' THEN 10 WHEN N''varchar'' THEN 10 WHEN N''ntext'' THEN 12 ELSE 0 END, CASE WHEN isc.DATA_TYPE IN (N''nvarchar'', N''nchar'', N''varchar'') AND isc.CHARACTER_MAXIMUM_LENGTH > 0 THEN isc.CHARACTER_MAXIMUM_LENGTH ELSE 0 END FROM INFORMATION_SCHEMA.COLUMNS AS isc INNER JOIN [dbo].[tSysQuorTables] AS t ON t.dcTableName = N''Person_Wirtschaftsjahr'' WHERE isc.TABLE_SCHEMA = N''dbo'' AND isc.TABLE_NAME = N''Person_Wirtschaftsjahr'' AND (isc.COLUMN_NAME IN (N''dbFibuLeistungsmonat'')) AND NOT EXISTS (SELECT 1 FROM [dbo].[tSysQuorColumns] AS q WHERE q.flTable = t.IDSysQuorTables AND q.dcColumnName = isc.COLUMN_NAME) ORDER BY isc.ORDINAL_POSITION;';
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
IF @vorhanden <> N''
BEGIN
    DECLARE @meldung nvarchar(2048) = N'Spalte bereits vorhanden in der Tabelle [dbo].[Person_Wirtschaftsjahr]: ' + STUFF(@vorhanden, 1, 2, N'') + N'.';
    THROW 50500, @meldung, 1;
END;
