SET NOCOUNT ON;
DECLARE @ergebnis int;
EXEC @ergebnis = sys.sp_getapplock @Resource = N'XemyDBU1902', @LockMode = N'Exclusive', @LockOwner = N'Session', @LockTimeout = 1;
IF @ergebnis >= 0
BEGIN
    DECLARE @kennung nvarchar(255) = N'XemyDBU1902' + N'#' + CAST(@@SPID AS nvarchar(10));
    EXEC sys.sp_getapplock @Resource = @kennung, @LockMode = N'Exclusive', @LockOwner = N'Session', @LockTimeout = 1;
END;
SELECT @ergebnis;
