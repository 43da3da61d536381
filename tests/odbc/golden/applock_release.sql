DECLARE @kennung nvarchar(255) = N'XemyDBU1902' + N'#' + CAST(@@SPID AS nvarchar(10));
IF APPLOCK_MODE(N'public', @kennung, N'Session') <> N'NoLock'
    EXEC sys.sp_releaseapplock @Resource = @kennung, @LockOwner = N'Session';
IF APPLOCK_MODE(N'public', N'XemyDBU1902', N'Session') <> N'NoLock'
    EXEC sys.sp_releaseapplock @Resource = N'XemyDBU1902', @LockOwner = N'Session';
