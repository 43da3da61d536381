SET NOCOUNT ON;
DECLARE @sperre nvarchar(255) = N'XemyDBU1902' + N':' + DB_NAME();
DECLARE @kandidaten TABLE (nr int IDENTITY(1, 1), sitzung int);
INSERT INTO @kandidaten (sitzung)
    SELECT s.session_id FROM sys.dm_exec_sessions AS s
    WHERE s.session_id <> @@SPID
        AND APPLOCK_TEST(N'public', @sperre + N'#' + CAST(s.session_id AS nvarchar(10)), N'Exclusive', N'Session') = 0;
DECLARE @vorher TABLE (a bigint, b bigint, c bigint, d bigint);
DECLARE @i int = 1, @n int, @sitzung int, @probe nvarchar(255), @r int, @bestaetigt int;
SELECT @n = COUNT(*) FROM @kandidaten;
WHILE @i <= @n AND @bestaetigt IS NULL
BEGIN
    SELECT @sitzung = sitzung FROM @kandidaten WHERE nr = @i;
    SET @probe = @sperre + N'#' + CAST(@sitzung AS nvarchar(10));
    DELETE FROM @vorher;
    INSERT INTO @vorher (a, b, c, d)
        SELECT l.[database], l.classid, l.objid, l.objsubid FROM pg_catalog.pg_locks AS l
        WHERE l.pid = @@SPID AND l.locktype = 'advisory';
    EXEC @r = sys.sp_getapplock @Resource = @probe, @LockMode = N'Shared', @LockOwner = N'Session', @LockTimeout = 1;
    IF @r >= 0
    BEGIN
        IF EXISTS (SELECT 1 FROM pg_catalog.pg_locks AS m
                   JOIN pg_catalog.pg_locks AS h ON h.[database] = m.[database] AND h.classid = m.classid
                       AND h.objid = m.objid AND h.objsubid = m.objsubid
                   WHERE m.pid = @@SPID AND m.locktype = 'advisory' AND h.locktype = 'advisory'
                       AND h.pid = @sitzung AND h.granted = 'true'
                       AND NOT EXISTS (SELECT 1 FROM @vorher AS v WHERE v.a = m.[database]
                           AND v.b = m.classid AND v.c = m.objid AND v.d = m.objsubid))
            SET @bestaetigt = @sitzung;
        EXEC sys.sp_releaseapplock @Resource = @probe, @LockOwner = N'Session';
    END;
    SET @i = @i + 1;
END;
SELECT s.session_id, s.host_name, s.program_name, s.login_name
FROM sys.dm_exec_sessions AS s WHERE s.session_id = @bestaetigt;
