#include "history/database.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/fixed_file.h"
#include "base/kept_file.h"

namespace kavrint::history {
namespace {

// The tables of the history, and those that hold a run's rows (as blobs, see
// delta_blob.h), with the stamps of the files it wrote, until its files are in place (see
// history_store.h). The tables are kept in their keys' order: a run adds its rows in it.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE sessions_by_day (
  day TEXT NOT NULL, node TEXT NOT NULL, direction TEXT NOT NULL, result TEXT NOT NULL,
  sessions INTEGER NOT NULL, seconds INTEGER NOT NULL,
  bytes_sent INTEGER NOT NULL, bytes_received INTEGER NOT NULL,
  files_sent INTEGER NOT NULL, files_received INTEGER NOT NULL,
  first_seen TEXT NOT NULL, last_seen TEXT NOT NULL,
  PRIMARY KEY (day, node, direction, result)) WITHOUT ROWID;
CREATE TABLE failed_calls_by_day (
  day TEXT NOT NULL, node TEXT NOT NULL, calls INTEGER NOT NULL,
  PRIMARY KEY (day, node)) WITHOUT ROWID;
CREATE TABLE kavrint_pending_run (
  stats_before_exists INTEGER NOT NULL, stats_before_length INTEGER NOT NULL,
  stats_before_hash INTEGER NOT NULL,
  stats_after_exists INTEGER NOT NULL, stats_after_length INTEGER NOT NULL,
  stats_after_hash INTEGER NOT NULL,
  record_before INTEGER NOT NULL, record_after INTEGER NOT NULL);
CREATE TABLE kavrint_pending_rows (
  part INTEGER PRIMARY KEY, kind INTEGER NOT NULL, rows BLOB NOT NULL);
)sql";

[[noreturn]] void ThrowDatabaseError(const std::string& cause) {
  throw FatalError(std::string("cannot open file ") + kHistoryFileName + ": " + cause);
}

sqlite3* OpenConnection(const std::string& path, int flags) {
  // No counting of SQLite's memory: it takes a lock on every allocation. Refused (and
  // harmless) once the library is in use.
  static const int no_memory_status = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)no_memory_status;
  sqlite3* db = nullptr;
  // One connection per thread: SQLite's own locking of each call is not needed. The path
  // is the one the link rules resolved: a link put there since is refused.
  const int code = sqlite3_open_v2(path.c_str(), &db,
                                   flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (code != SQLITE_OK) {
    const std::string cause = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close(db);
    ThrowDatabaseError(cause);
  }
  sqlite3_extended_result_codes(db, 1);
  // A run waits for no other writer: the run lock keeps runs apart, and a sysop's
  // sqlite3 holding the database shows as an error, not as a hang.
  sqlite3_busy_timeout(db, 2000);
  return db;
}

// The schema of a database this program may use: created in an empty one, else its
// version checked.
void PrepareSchema(Database& db) {
  const int version = db.UserVersion();
  if (version == kSchemaVersion) return;
  if (version > kSchemaVersion) {
    ThrowDatabaseError("schema version " + std::to_string(version) +
                       " is newer than this program's " + std::to_string(kSchemaVersion));
  }
  ThrowDatabaseError("not a history of this program (schema version 0)");
}

}  // namespace

HistoryPlace ResolveHistoryFile() {
  const KeptPlace place = ResolveKeptFile(kHistoryFileName);
  return {place.dir_path + "/" + place.leaf, place.exists};
}

void CheckResult(sqlite3* db, int code, std::string_view action) {
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
  const std::string cause = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw FatalError(std::string("cannot ") + std::string(action) + " file " + kHistoryFileName +
                   ": " + cause);
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  CheckResult(db, sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr),
              "read");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, int64_t value) {
  CheckResult(db_, sqlite3_bind_int64(stmt_, index, value), "write");
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  CheckResult(
      db_,
      sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT),
      "write");
  return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
  CheckResult(db_,
              sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_STATIC),
              "write");
  return *this;
}

Statement& Statement::BindView(int index, std::string_view text) {
  CheckResult(db_,
              sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_STATIC),
              "write");
  return *this;
}

bool Statement::Step() {
  const int code = sqlite3_step(stmt_);
  CheckResult(db_, code, "write");
  return code == SQLITE_ROW;
}

void Statement::Run() {
  while (Step()) {
  }
  Reset();
}

void Statement::RunAgain() {
  while (Step()) {
  }
  sqlite3_reset(stmt_);
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  const int length = sqlite3_column_bytes(stmt_, column);
  return text == nullptr
             ? std::string()
             : std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

std::string_view Statement::Blob(int column) const {
  const void* bytes = sqlite3_column_blob(stmt_, column);
  const int length = sqlite3_column_bytes(stmt_, column);
  return bytes == nullptr ? std::string_view()
                          : std::string_view(static_cast<const char*>(bytes),
                                             static_cast<size_t>(length));
}

Database::~Database() { sqlite3_close(db_); }

void Database::Exec(std::string_view sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    const std::string cause = message != nullptr ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    throw FatalError(std::string("cannot write file ") + kHistoryFileName + ": " + cause);
  }
}

int Database::UserVersion() {
  Statement version(db_, "PRAGMA user_version");
  return version.Step() ? static_cast<int>(version.Int(0)) : 0;
}

Database Database::OpenForWriting(const std::string& path) {
  // SQLite writes its journal beside the database: never through a planted link.
  RefuseSymbolicLink(path + "-journal", "cannot open");
  Database db(OpenConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  db.Exec("PRAGMA journal_mode=DELETE");
  db.Exec("PRAGMA synchronous=FULL");
  // The run's rows and their copies stay in memory until the commit.
  db.Exec("PRAGMA temp_store=MEMORY");
  db.Exec("PRAGMA cache_size=-65536");
  // Large pages for a new database: a run adds up to a million rows in key order, and
  // each page costs a step of the tree. Without effect on one that exists.
  db.Exec("PRAGMA page_size=65536");
  db.Exec("BEGIN IMMEDIATE");
  const int version = db.UserVersion();
  if (version == 0) {
    db.Exec(kSchema);
    db.Exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
  }
  db.Exec("COMMIT");
  PrepareSchema(db);
  return db;
}

std::optional<Database> Database::OpenReadOnly(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  // A run killed in a transaction leaves its journal, which the database must be rolled
  // back to before it is read: a read-only connection cannot, and fails. Where the
  // database may be written, a writable connection lets SQLite roll it back (and write
  // nothing else).
  const std::string journal = path + "-journal";
  struct stat js;
  const bool hot = lstat(journal.c_str(), &js) == 0 && S_ISREG(js.st_mode) && js.st_size > 0;
  const bool roll_back = hot && access(path.c_str(), W_OK) == 0;
  if (roll_back) RefuseSymbolicLink(journal, "cannot open");
  Database db(OpenConnection(path, roll_back ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY));
  PrepareSchema(db);
  return db;
}

}  // namespace kavrint::history
