SELECT TOP (1) s.session_id, s.host_name, s.program_name, s.login_name
FROM sys.dm_tran_locks AS l INNER JOIN sys.dm_exec_sessions AS s ON s.session_id = l.request_session_id
WHERE l.resource_type = N'APPLICATION' AND l.resource_database_id = DB_ID() AND l.request_status = N'GRANT'
  AND l.request_session_id <> @@SPID AND CHARINDEX(N'XemyDBU1902', l.resource_description) > 0;
