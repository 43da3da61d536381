UPDATE [dbo].[tSysDBVersion] SET [dcVersion] = N'19.02.3', [dlVersion] = 190203, [ddtChanged] = GETDATE() WHERE [dcKind] = N'2x3';
IF @@ROWCOUNT = 0
    INSERT INTO [dbo].[tSysDBVersion] ([dcKind], [dcVersion], [dlVersion]) VALUES (N'2x3', N'19.02.3', 190203);
