DECLARE @sperre nvarchar(255) = N'XemyDBU1902:Kanzlei';
DECLARE @kennung nvarchar(255) = @sperre + N'#' + CAST(@@SPID AS nvarchar(10));
IF APPLOCK_MODE(N'public', @kennung, N'Session') <> N'NoLock'
    EXEC sys.sp_releaseapplock @Resource = @kennung, @LockOwner = N'Session';
IF APPLOCK_MODE(N'public', @sperre, N'Session') <> N'NoLock'
    EXEC sys.sp_releaseapplock @Resource = @sperre, @LockOwner = N'Session';
