SELECT TOP (1) s.session_id, s.host_name, s.program_name, s.login_name
FROM sys.dm_exec_sessions AS s
WHERE s.session_id <> @@SPID AND APPLOCK_TEST(N'public', N'XemyDBU1902' + N'#' + CAST(s.session_id AS nvarchar(10)), N'Exclusive', N'Session') = 0;
