SET NOCOUNT ON;
DECLARE @ergebnis int;
EXEC @ergebnis = sys.sp_getapplock @Resource = N'XemyDBU1902', @LockMode = N'Exclusive', @LockOwner = N'Session', @LockTimeout = 0;
SELECT @ergebnis;
