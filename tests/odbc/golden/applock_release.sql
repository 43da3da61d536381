IF APPLOCK_MODE(N'public', N'XemyDBU1902', N'Session') <> N'NoLock'
    EXEC sys.sp_releaseapplock @Resource = N'XemyDBU1902', @LockOwner = N'Session';
