SET NOCOUNT ON;
DECLARE @sperre nvarchar(255) = N'XemyDBU1902' + N':' + DB_NAME();
DECLARE @ergebnis int;
EXEC @ergebnis = sys.sp_getapplock @Resource = @sperre, @LockMode = N'Exclusive', @LockOwner = N'Session', @LockTimeout = 1;
IF @ergebnis >= 0
BEGIN
    DECLARE @kennung nvarchar(255) = @sperre + N'#' + CAST(@@SPID AS nvarchar(10));
    EXEC sys.sp_getapplock @Resource = @kennung, @LockMode = N'Shared', @LockOwner = N'Session', @LockTimeout = 1;
END;
SELECT @ergebnis, @sperre;
