IF OBJECT_ID(N'[dbo].[tTaetigkeit]', N'U') IS NULL
    THROW 50502, N'Die Tabelle [dbo].[tTaetigkeit] existiert nicht.', 1;
IF OBJECTPROPERTY(OBJECT_ID(N'[dbo].[tTaetigkeit]'), N'TableHasIdentity') = 1
    DBCC CHECKIDENT (N'[dbo].[tTaetigkeit]') WITH NO_INFOMSGS;
