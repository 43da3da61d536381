SELECT s.session_id, s.host_name, s.program_name, s.login_name, s.open_transaction_count
FROM sys.dm_exec_sessions AS s
WHERE s.session_id <> @@SPID AND s.database_id = DB_ID() AND s.is_user_process = 1
ORDER BY s.session_id;