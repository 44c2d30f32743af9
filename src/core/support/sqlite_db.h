// A small owner of the SQLite C interface: one connection and its prepared
// statements, with every failure as an Error holding SQLite's own message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tw {

namespace fs = std::filesystem;

class SqliteStmt;

// One open connection, closed when dropped. Move-only; statements prepared
// from it must be dropped first.
class SqliteDb {
 public:
  // Opens the database file at `path` for reading and writing; a missing
  // file is created when `create` is set, else an error. Every open that
  // fails sets `*failure`, when given, to SQLite's code for the failure.
  static Result<SqliteDb> open(const fs::path& path, bool create = true, int* failure = nullptr);
  // Opens an existing database file for reading only.
  static Result<SqliteDb> open_read_only(const fs::path& path, int* failure = nullptr);
  // Opens an existing database file for reading only, as a file that nobody
  // changes: no lock is taken and nothing is created beside it, so a file in
  // a folder this process may not write opens even in write-ahead-log mode
  // (whose log is then not read). A symbolic link is refused.
  static Result<SqliteDb> open_unchanging(const fs::path& path, int* failure = nullptr);
  // A new empty database in this process's memory.
  static Result<SqliteDb> open_in_memory();

  SqliteDb(SqliteDb&&) noexcept;
  SqliteDb& operator=(SqliteDb&&) noexcept;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  ~SqliteDb();

  // Runs every statement of `sql` in turn; result rows are dropped.
  Status exec(const std::string& sql);
  Result<SqliteStmt> prepare(std::string_view sql);
  Status set_busy_timeout(int milliseconds);
  // Copies the whole database into `target`, replacing its content.
  Status copy_to(SqliteDb& target);

  // The primary result code (SQLITE_BUSY, SQLITE_CORRUPT, ...) of the most
  // recent failure reported through this connection; SQLITE_OK before any.
  int last_failure() const;

  // True while a transaction is open on this connection.
  bool in_transaction() const;
  // Forgets the failure last_failure() reports, before a new piece of work.
  void forget_failure();
  // An error for content the caller found inconsistent, which SQLite cannot
  // see: last_failure() then reports SQLITE_CORRUPT, as for damage SQLite
  // finds itself.
  Error damage(std::string message);

  // The raw handle, for what the wrapper does not cover.
  sqlite3* handle() const;

 private:
  friend class SqliteStmt;
  friend class SqliteTransaction;
  struct Conn;
  explicit SqliteDb(std::unique_ptr<Conn> conn);
  static Result<SqliteDb> open_with(const fs::path& path, int flags, int* failure);
  std::unique_ptr<Conn> conn_;
};

// A transaction on one connection that ends on every way out: commit()
// ends it keeping its writes; dropped while still open, it is rolled back,
// which for a read is the same. Waits for a file held elsewhere are the
// connection's own (set_busy_timeout). Statements stepped inside it should
// be dropped before it is: declare it first. Like a statement, it outlives
// a move of its connection, not its end.
class SqliteTransaction {
 public:
  enum class Mode {
    // BEGIN: the first read takes a snapshot that every later statement
    // sees, whatever others commit meanwhile, until the end.
    read,
    // BEGIN IMMEDIATE: the write lock is taken at once, so that what the
    // transaction reads before it writes cannot go stale.
    write,
  };

  static Result<SqliteTransaction> begin(SqliteDb& db, Mode mode);

  SqliteTransaction(SqliteTransaction&& other) noexcept;
  SqliteTransaction& operator=(SqliteTransaction&&) = delete;
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  ~SqliteTransaction();

  // COMMIT. On failure the transaction stays open, to be rolled back when
  // dropped.
  Status commit();
  // ROLLBACK, for a caller that ends it early and wants to know it worked.
  // Neither may be called once the transaction has ended.
  Status rollback();

 private:
  explicit SqliteTransaction(SqliteDb::Conn* conn) : conn_(conn) {}
  Status end(const char* sql);

  SqliteDb::Conn* conn_ = nullptr;  // null once ended, or moved from
};

// One prepared statement. Columns and bind indexes count as SQLite counts
// them: columns from 0, parameters from 1.
class SqliteStmt {
 public:
  SqliteStmt(SqliteStmt&&) noexcept;
  SqliteStmt& operator=(SqliteStmt&&) noexcept;
  SqliteStmt(const SqliteStmt&) = delete;
  SqliteStmt& operator=(const SqliteStmt&) = delete;
  ~SqliteStmt();

  Status bind_text(int index, std::string_view value);
  Status bind_int64(int index, int64_t value);
  Status bind_double(int index, double value);
  Status bind_null(int index);
  // bind_text of the value, or bind_null when there is none.
  Status bind_optional_text(int index, const std::optional<std::string>& value);

  // True when a row is ready to read, false when the statement is done.
  Result<bool> step();
  // Steps to the end, dropping rows, then resets for the next bindings.
  Status run();
  // Back to the start; bindings are kept.
  void reset();

  bool is_null(int column) const;
  // A TEXT column; NULL or another storage class is an error.
  Result<std::string> column_text(int column) const;
  // A TEXT column, or nothing for NULL.
  Result<std::optional<std::string>> column_optional_text(int column) const;
  // An INTEGER column; NULL or another storage class is an error.
  Result<int64_t> column_int64(int column) const;
  // A REAL (or INTEGER) column; NULL or another storage class is an error.
  Result<double> column_double(int column) const;

 private:
  friend class SqliteDb;
  SqliteStmt(SqliteDb::Conn* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
  Error fail(int code) const;
  Error mismatch(int column, std::string_view wanted) const;

  SqliteDb::Conn* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Steps `stmt` through all its rows, calling `each(stmt)` for every one;
// the first error (of a step or of `each`) ends the walk.
template <class F>
Status for_each_row(SqliteStmt& stmt, F&& each) {
  for (;;) {
    TW_TRY_ASSIGN(auto more, stmt.step());
    if (!more) return ok();
    TW_TRY(each(stmt));
  }
}

// True for the codes of a database that other connections hold or contend
// for (SQLITE_BUSY, SQLITE_LOCKED, SQLITE_PROTOCOL), as opposed to a damaged
// one.
bool sqlite_code_is_busy(int code);

// True for the codes of a file whose content is damaged (SQLITE_CORRUPT,
// SQLITE_NOTADB); a full disk or an I/O error is not.
bool sqlite_code_is_damage(int code);

// True for the code of a value read in another storage class than the
// reader asked for (SQLITE_MISMATCH, as SqliteStmt's column reads report it).
bool sqlite_code_is_wrong_type(int code);

// True for the codes of a write refused because this process may not write
// the file or its folder (SQLITE_READONLY, SQLITE_PERM), or of a file it
// could not open (SQLITE_CANTOPEN): reading may still be possible.
bool sqlite_code_is_unwritable(int code);

// True for the codes of a failure of the storage beneath the file
// (SQLITE_FULL, SQLITE_IOERR, SQLITE_NOMEM): the file itself may be sound.
bool sqlite_code_is_storage_failure(int code);

}  // namespace tw
