IF OBJECT_ID(N'[dbo].[tTaetigkeit]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[tTaetigkeit] existiert nicht.', 1;
IF EXISTS (SELECT 1 FROM sys.identity_columns WHERE object_id = OBJECT_ID(N'[dbo].[tTaetigkeit]'))
    DBCC CHECKIDENT ('[dbo].[tTaetigkeit]') WITH NO_INFOMSGS;
