IF OBJECT_ID(N'[dbo].[tSysQuorIndexes]', N'U') IS NOT NULL AND OBJECT_ID(N'[dbo].[tSysQuorTables]', N'U') IS NOT NULL
    SELECT DISTINCT qi.dcIndexName FROM [dbo].[tSysQuorIndexes] AS qi INNER JOIN [dbo].[tSysQuorTables] AS qt ON qt.IDSysQuorTables = qi.flTable WHERE qt.dcTableName = N'tKontoauszug';
