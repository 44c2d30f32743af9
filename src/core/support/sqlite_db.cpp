/*
 * Wraps one SQLite connection together with its transactions and prepared statements, and keeps
 * the primary code of the latest failure on that connection. The sqlite3 handle lives in a heap
 * Conn owned by SqliteDb. Statements and transactions hold a raw pointer to that Conn, so they
 * survive a move of the SqliteDb but must end before it is destroyed. Every failure path records
 * the masked primary code in last_failure before returning an Error with a message, so that
 * callers can classify it afterwards with the sqlite_code_is_* functions.
 */
#include "core/support/sqlite_db.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <utility>

namespace tw {

// Lives on the heap so that statements and transactions may point at it
// while the owning SqliteDb value moves.
struct SqliteDb::Conn {
  sqlite3* db = nullptr;
  int last_failure = SQLITE_OK;

  ~Conn() {
    // The _v2 form waits for statements still alive instead of failing.
    if (db) sqlite3_close_v2(db);
  }

  // Records `code` and returns the connection's message for it.
  Error fail(int code) {
    // Keeps only the primary code: an extended code such as SQLITE_IOERR_READ (266) becomes
    // SQLITE_IOERR (10).
    last_failure = code & 0xff;
    return Error(sqlite3_errmsg(db));
  }

  Status exec(const char* sql) {
    char* message = nullptr;
    // sqlite3_exec allocates message with SQLite's allocator; it is copied into the Error first
    // and then freed.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return ok();
    last_failure = rc & 0xff;
    Error e(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return e;
  }

  // SQLite leaves autocommit mode only while an explicit transaction is open.
  bool in_transaction() const { return sqlite3_get_autocommit(db) == 0; }
};

namespace {

// Names the storage class for the mismatch message; any value not listed here reads as "NULL".
std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

}  // namespace

// Each classifier masks to the primary code, so extended codes are matched as well.
bool sqlite_code_is_busy(int code) {
  const int primary = code & 0xff;
  // SQLITE_PROTOCOL: a WAL lock race lost too often, contention as well.
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_PROTOCOL;
}

bool sqlite_code_is_damage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool sqlite_code_is_wrong_type(int code) {
  return (code & 0xff) == SQLITE_MISMATCH;
}

bool sqlite_code_is_unwritable(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_CANTOPEN;
}

bool sqlite_code_is_storage_failure(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_NOMEM;
}

SqliteDb::SqliteDb(std::unique_ptr<Conn> conn) : conn_(std::move(conn)) {}
SqliteDb::SqliteDb(SqliteDb&&) noexcept = default;
SqliteDb& SqliteDb::operator=(SqliteDb&&) noexcept = default;
SqliteDb::~SqliteDb() = default;

Result<SqliteDb> SqliteDb::open(const fs::path& path, bool create, int* failure) {
  return open_with(
      path, create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE, failure);
}

Result<SqliteDb> SqliteDb::open_read_only(const fs::path& path, int* failure) {
  return open_with(path, SQLITE_OPEN_READONLY, failure);
}

Result<SqliteDb> SqliteDb::open_unchanging(const fs::path& path, int* failure) {
  // A URI names the file; every byte that could mean something in one is
  // written as an escape.
  std::string uri = "file:";
  // Percent-encodes every byte outside a small safe set: a space (0x20) becomes "%20", so '?', '#'
  // and '%' in a path cannot be read as URI syntax.
  for (const unsigned char c : path.native()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '_' || c == '-';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += fmt::format("%{:02X}", c);
    }
  }
  uri += "?immutable=1";
  // SQLITE_OPEN_NOFOLLOW makes SQLite refuse the open when the path is a symbolic link.
  return open_with(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, failure);
}

Result<SqliteDb> SqliteDb::open_in_memory() {
  return open_with(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
}

Result<SqliteDb> SqliteDb::open_with(const fs::path& path, int flags, int* failure) {
  auto conn = std::make_unique<Conn>();
  // SQLite may hand back a handle even when the open fails; Conn's destructor closes it on the
  // error return.
  const int rc = sqlite3_open_v2(path.c_str(), &conn->db, flags, nullptr);
  // The code is written on success as well, where it is SQLITE_OK.
  if (failure) *failure = rc & 0xff;
  if (rc != SQLITE_OK) {
    // Without memory SQLite hands out no handle to ask for the message.
    return Error(conn->db ? sqlite3_errmsg(conn->db) : sqlite3_errstr(rc));
  }
  return SqliteDb(std::move(conn));
}

Status SqliteDb::exec(const std::string& sql) {
  return conn_->exec(sql.c_str());
}

Result<SqliteStmt> SqliteDb::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v2(conn_->db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return conn_->fail(rc);
  // Text with no statement in it, such as an empty string or only a comment, prepares without
  // error but yields no statement; it is recorded as SQLITE_MISUSE, so that last_failure is not
  // left stale.
  if (!stmt) {
    conn_->last_failure = SQLITE_MISUSE;
    return Error("SQL 语句为空");
  }
  return SqliteStmt(conn_.get(), stmt);
}

Status SqliteDb::set_busy_timeout(int milliseconds) {
  // Sets how long SQLite keeps retrying before it reports SQLITE_BUSY.
  const int rc = sqlite3_busy_timeout(conn_->db, milliseconds);
  if (rc != SQLITE_OK) return conn_->fail(rc);
  return ok();
}

Status SqliteDb::copy_to(SqliteDb& target) {
  // A database in memory takes pages of its own size only.
  int64_t page_size = 0;
  {
    // The statement sits in its own scope, so it is finalized before the backup reads the source.
    TW_TRY_ASSIGN(auto stmt, prepare("PRAGMA page_size"));
    TW_TRY_ASSIGN(auto row, stmt.step());
    if (row) {
      TW_TRY_ASSIGN(auto bytes, stmt.column_int64(0));
      page_size = bytes;
    }
  }
  // When no page size could be read, page_size stays 0 and the target keeps its own.
  if (page_size > 0) {
    TW_TRY(target.exec(fmt::format("PRAGMA page_size={}", page_size)));
  }
  sqlite3_backup* backup = sqlite3_backup_init(target.conn_->db, "main", conn_->db, "main");
  if (!backup) return target.conn_->fail(sqlite3_errcode(target.conn_->db));
  // -1 copies all pages in a single step.
  const int stepped = sqlite3_backup_step(backup, -1);
  // finish is always called, because it frees the backup object, even after a failed step.
  const int finished = sqlite3_backup_finish(backup);
  // The failure is recorded on both connections, because a caller may check either one.
  if (stepped != SQLITE_DONE) {
    // Mostly the source's state: held, damaged or unreadable.
    conn_->last_failure = stepped & 0xff;
    target.conn_->last_failure = stepped & 0xff;
    return Error(sqlite3_errstr(stepped));
  }
  // finish reports errors that arose on the target, such as a failure to write it.
  if (finished != SQLITE_OK) return target.conn_->fail(finished);
  return ok();
}

int SqliteDb::last_failure() const {
  return conn_->last_failure;
}

bool SqliteDb::in_transaction() const {
  return conn_->in_transaction();
}

void SqliteDb::forget_failure() {
  conn_->last_failure = SQLITE_OK;
}

Error SqliteDb::damage(std::string message) {
  conn_->last_failure = SQLITE_CORRUPT;
  return Error(std::move(message));
}

sqlite3* SqliteDb::handle() const {
  return conn_->db;
}

Result<SqliteTransaction> SqliteTransaction::begin(SqliteDb& db, Mode mode) {
  // BEGIN IMMEDIATE takes the write lock now; a plain BEGIN waits until the first read.
  TW_TRY(db.conn_->exec(mode == Mode::write ? "BEGIN IMMEDIATE" : "BEGIN"));
  return SqliteTransaction(db.conn_.get());
}

// The moved-from transaction is left with a null conn_, so its destructor does nothing.
SqliteTransaction::SqliteTransaction(SqliteTransaction&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)) {}

SqliteTransaction::~SqliteTransaction() {
  // SQLite may have rolled it back itself already, after a failure that
  // the caller is returning; a ROLLBACK then would only fail, and replace
  // the failure the caller reports.
  if (conn_ && conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
}

Status SqliteTransaction::commit() {
  return end("COMMIT");
}

Status SqliteTransaction::rollback() {
  return end("ROLLBACK");
}

Status SqliteTransaction::end(const char* sql) {
  Status s = conn_->exec(sql);
  // conn_ is cleared only on success, so a failed COMMIT leaves the transaction open, and the
  // destructor then rolls it back.
  if (s) conn_ = nullptr;
  return s;
}

SqliteStmt::SqliteStmt(SqliteStmt&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

// The statement held so far is finalized before the other one is taken over; finalizing a null
// statement does nothing.
SqliteStmt& SqliteStmt::operator=(SqliteStmt&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    conn_ = std::exchange(other.conn_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

SqliteStmt::~SqliteStmt() {
  sqlite3_finalize(stmt_);
}

Error SqliteStmt::fail(int code) const {
  return conn_->fail(code);
}

Error SqliteStmt::mismatch(int column, std::string_view wanted) const {
  conn_->last_failure = SQLITE_MISMATCH;
  // The column name is used when SQLite gives one, else the column index.
  const char* name = sqlite3_column_name(stmt_, column);
  return Error(fmt::format("结果列 {} 的值是 {},应为 {}", name ? name : std::to_string(column),
                           storage_class_name(sqlite3_column_type(stmt_, column)), wanted));
}

Status SqliteStmt::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so `value` may point into a temporary.
  const int rc =
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(rc);
  return ok();
}

Status SqliteStmt::bind_int64(int index, int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return fail(rc);
  return ok();
}

Status SqliteStmt::bind_double(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return fail(rc);
  return ok();
}

Status SqliteStmt::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return fail(rc);
  return ok();
}

Status SqliteStmt::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

Result<bool> SqliteStmt::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(rc);
}

// Resets on the error path as well, so the statement can be bound and run again; the error is
// moved out before the reset.
Status SqliteStmt::run() {
  for (;;) {
    auto more = step();
    if (!more) {
      Error e = std::move(more).error();
      reset();
      return e;
    }
    if (!*more) break;
  }
  reset();
  return ok();
}

void SqliteStmt::reset() {
  // A failed step was reported already; reset repeats its code only.
  sqlite3_reset(stmt_);
}

bool SqliteStmt::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Result<std::string> SqliteStmt::column_text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return mismatch(column, "TEXT");
  // The pointer is fetched before the byte count, the order SQLite expects; a null pointer gives
  // an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

Result<std::optional<std::string>> SqliteStmt::column_optional_text(int column) const {
  if (is_null(column)) return std::optional<std::string>();
  TW_TRY_ASSIGN(auto text, column_text(column));
  return std::optional<std::string>(std::move(text));
}

Result<int64_t> SqliteStmt::column_int64(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return mismatch(column, "INTEGER");
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<double> SqliteStmt::column_double(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  // An INTEGER is accepted as well and converted to double by SQLite.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return mismatch(column, "REAL");
  return sqlite3_column_double(stmt_, column);
}

}  // namespace tw
