// Every error number the module, the update servers and the program raise or compare against,
// each written once, its meaning on the line above it. The administrator's table in
// docs/units-and-errors.md lists the same numbers, each row's meaning led by the words here
// (a test holds the two together). Numbers the engines report and the ODBC layer only
// recognises (1222, 574, ...) are the engines' and stay beside that layer's table.
#pragma once

#include <cstdint>

namespace xemy {

// ---- The numbers of the runtime the suite's modules were first written for: callers test for them.

// any other fault of our own
inline constexpr std::int32_t kErrInternal = 5;
// a number beyond the Long range
inline constexpr std::int32_t kErrOverflow = 6;
// not enough memory
inline constexpr std::int32_t kErrOutOfMemory = 7;
// an index outside its list
inline constexpr std::int32_t kErrSubscriptOutOfRange = 9;
// a text that is no number
inline constexpr std::int32_t kErrTypeMismatch = 13;
// an object variable that is not set
inline constexpr std::int32_t kErrObjectMissing = 91;
// no carried script of that name
inline constexpr std::int32_t kErrResourceNotFound = 326;
// an object that lacks the member
inline constexpr std::int32_t kErrMissingMember = 438;
// a statement without command text (0x80040E0C)
inline constexpr std::int32_t kErrEmptyCommand = -2147217908;
// a failure of the driver that carries no server number (0x80004005)
inline constexpr std::int32_t kErrOdbcGeneric = -2147467259;

// ---- The engine's own, kept as it comes: the server retries the unit on it.

// SQL Server's own: the update's task was a deadlock victim
inline constexpr std::int32_t kErrDeadlockVictim = 1205;

// ---- The module's.

// a statement of a build script failed; the server's number is inside
inline constexpr std::int32_t kErrSqlScript = 50001;

// ---- The update servers': a change or statement refused (the guarded changes raise these
// themselves, on the server as in memory; tasks tolerate 50016 and 50500 to 50504).

// the table to create exists
inline constexpr std::int32_t kErrTableExists = 50016;
// a column to add exists
inline constexpr std::int32_t kErrColumnExists = 50500;
// the column to resize is no text column
inline constexpr std::int32_t kErrNotTextColumn = 50501;
// a table or column needed is missing
inline constexpr std::int32_t kErrObjectMissingInDb = 50502;
// the index or relation to drop is missing
inline constexpr std::int32_t kErrDropMissing = 50503;
// the index, key or relation to create exists
inline constexpr std::int32_t kErrCreateExists = 50504;
// a statement holds a NUL character; nothing was sent
inline constexpr std::int32_t kErrStatementHoldsNul = 50508;
// the catalogue shows the index, key or relation to drop, but its drop failed
inline constexpr std::int32_t kErrDropFailed = 50509;

// ---- The update servers': failures of the session, which no task may tolerate (1205 too).

// a trial stopped: a statement ended the trial's transaction
inline constexpr std::int32_t kErrTrialTransactionLost = 50505;
// a unit of work broke: a statement ended its transaction or left one open
inline constexpr std::int32_t kErrUnitTransactionLost = 50506;
// the connection to the database was lost
inline constexpr std::int32_t kErrConnectionLost = 50507;
// a statement waited longer than `--lock-wait` for another session's lock and was cancelled
inline constexpr std::int32_t kErrLockWaitExceeded = 50510;
// the server did not answer for `--server-timeout` seconds
inline constexpr std::int32_t kErrServerNotAnswering = 50511;
// the update was stopped by a signal
inline constexpr std::int32_t kErrInterrupted = 50512;

}  // namespace xemy
