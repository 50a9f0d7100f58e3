// KVRTHIST.DB through the system's libsqlite3: the connection and its prepared
// statements. Every value goes in through a bound parameter: node texts come from remote
// systems, and never become part of an SQL text.
#ifndef KAVRINT_HISTORY_DATABASE_H_
#define KAVRINT_HISTORY_DATABASE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kavrint::history {

inline constexpr char kHistoryFileName[] = "KVRTHIST.DB";
// The version of the schema this program writes (PRAGMA user_version).
inline constexpr int kSchemaVersion = 1;

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1.
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, std::string_view text);
  // The bytes are not copied: they must stay until the statement is stepped.
  Statement& BindBlob(int index, std::string_view bytes);
  Statement& BindView(int index, std::string_view text);
  // One step: true while it gives a row. Throws FatalError on an error.
  bool Step();
  // Steps to the end and clears the bindings for the next use.
  void Run();
  // Steps to the end for a next use that binds every parameter again.
  void RunAgain();
  void Reset();
  int64_t Int(int column) const;
  std::string Text(int column) const;
  // Valid until the next step or reset.
  std::string_view Blob(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // Opens (creating it when missing) `path` for writing, and creates or checks its
  // schema. Throws FatalError ("cannot open file KVRTHIST.DB: ...") when it cannot be
  // opened, is no database, or has a newer schema than this program's.
  static Database OpenForWriting(const std::string& path);
  // Opens an existing `path` read only; nothing when there is none. Throws FatalError
  // as above.
  static std::optional<Database> OpenReadOnly(const std::string& path);

  Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Database& operator=(Database&&) = delete;
  ~Database();

  // A statement without parameters, run to its end.
  void Exec(std::string_view sql);
  Statement Prepare(std::string_view sql) { return Statement(db_, sql); }
  int UserVersion();

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// KVRTHIST.DB of the current directory as the kept files' link rules resolve it
// (base/kept_file.h): the path of the file it names, whether one stands there. Throws
// FatalError when the rules refuse it.
struct HistoryPlace {
  std::string path;
  bool exists = false;
};
HistoryPlace ResolveHistoryFile();

// Throws FatalError for an SQLite result code that is not success.
void CheckResult(sqlite3* db, int code, std::string_view action);

}  // namespace kavrint::history

#endif  // KAVRINT_HISTORY_DATABASE_H_
