SET NOCOUNT ON;
DECLARE @sperre nvarchar(255) = N'XemyDBU1902' + N':' + DB_NAME();
DECLARE @kandidaten TABLE (nr int IDENTITY(1, 1), sitzung int);
INSERT INTO @kandidaten (sitzung)
    SELECT s.session_id FROM sys.dm_exec_sessions AS s
    WHERE s.session_id <> @@SPID
        AND APPLOCK_TEST(N'public', @sperre + N'#' + CAST(s.session_id AS nvarchar(10)), N'Exclusive', N'Session') = 0;
DECLARE @vorher TABLE (a bigint, b bigint, c bigint, d bigint, e nvarchar(256));
DECLARE @i int = 1, @n int, @sitzung int, @probe nvarchar(255), @r int, @bestaetigt int;
SELECT @n = COUNT(*) FROM @kandidaten;
WHILE @i <= @n AND @bestaetigt IS NULL
BEGIN
    SELECT @sitzung = sitzung FROM @kandidaten WHERE nr = @i;
    SET @probe = @sperre + N'#' + CAST(@sitzung AS nvarchar(10));
    DELETE FROM @vorher;
    INSERT INTO @vorher (a, e)
        SELECT l.resource_database_id, l.resource_description FROM sys.dm_tran_locks AS l
        WHERE l.request_session_id = @@SPID AND l.resource_type = N'APPLICATION';
    EXEC @r = sys.sp_getapplock @Resource = @probe, @LockMode = N'Shared', @LockOwner = N'Session', @LockTimeout = 1;
    IF @r >= 0
    BEGIN
        IF EXISTS (SELECT 1 FROM sys.dm_tran_locks AS m
                   JOIN sys.dm_tran_locks AS h ON h.resource_type = m.resource_type
                       AND h.resource_database_id = m.resource_database_id
                       AND h.resource_description = m.resource_description
                   WHERE m.request_session_id = @@SPID AND m.resource_type = N'APPLICATION'
                       AND h.request_session_id = @sitzung AND h.request_status = N'GRANT'
                       AND NOT EXISTS (SELECT 1 FROM @vorher AS v WHERE v.a = m.resource_database_id
                           AND v.e = m.resource_description))
            SET @bestaetigt = @sitzung;
        EXEC sys.sp_releaseapplock @Resource = @probe, @LockOwner = N'Session';
    END;
    SET @i = @i + 1;
END;
SELECT s.session_id, s.host_name, s.program_name, s.login_name
FROM sys.dm_exec_sessions AS s WHERE s.session_id = @bestaetigt;
