// What SQLite alone must do for the rows a -HIST run leaves in a new KVRTHIST.DB: the
// same rows, inserted in their keys' order into a fresh database opened and written as
// the program's own writer does (src/history/database.cc), and nothing of the program's.
// bench/run times a plain run followed by `insert` beside the -HIST run.
//
//   kavrint_history_floor dump SOURCE.DB ROWS.BIN
//       untimed preparation: the CREATE statements of sessions_by_day and
//       failed_calls_by_day and every row of them, from SOURCE.DB into ROWS.BIN.
//   kavrint_history_floor insert ROWS.BIN TARGET.DB
//       the floor: removes TARGET.DB and its journal, creates it with the two tables and
//       inserts all rows in one transaction, through one prepared statement a table with
//       its texts bound in place; commits and closes.
//
// ROWS.BIN, in this machine's byte order (it lives for one bench run): "KVRTHF1\n"; for
// each table its name, its CREATE statement (each a u32 length and the bytes), its
// columns (u32) and rows (u64); then the rows of each table in turn, each value a type
// byte (SQLite's: 1 integer, 3 text) and an i64 or a u32 length and the bytes.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kMagic = "KVRTHF1\n";
// Fixed names: the only ones that go into an SQL text.
constexpr const char* kTables[] = {"sessions_by_day", "failed_calls_by_day"};
constexpr int kTableCount = 2;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "kavrint_history_floor: %s\n", what.c_str());
  std::exit(1);
}

void Check(sqlite3* db, int code, const char* action) {
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
  Fail(std::string(action) + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
}

void Exec(sqlite3* db, const std::string& sql) {
  Check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), sql.c_str());
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  Check(db, sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr),
        sql.c_str());
  return st;
}

sqlite3* Open(const char* path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, flags, nullptr) != SQLITE_OK) {
    Fail(std::string(path) + ": " + (db != nullptr ? sqlite3_errmsg(db) : "cannot open"));
  }
  sqlite3_extended_result_codes(db, 1);
  return db;
}

void Put32(std::string& out, uint32_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void Put64(std::string& out, uint64_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(std::string& out, const char* text, size_t length) {
  Put32(out, static_cast<uint32_t>(length));
  out.append(text, length);
}

// --- dump ---

std::string CreateStatement(sqlite3* db, const char* table) {
  sqlite3_stmt* st = Prepare(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
  sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
  if (sqlite3_step(st) != SQLITE_ROW) Fail(std::string("no table ") + table);
  std::string sql(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                  static_cast<size_t>(sqlite3_column_bytes(st, 0)));
  sqlite3_finalize(st);
  return sql;
}

void PutValue(std::string& out, sqlite3_stmt* st, int column) {
  const int type = sqlite3_column_type(st, column);
  out.push_back(static_cast<char>(type));
  if (type == SQLITE_INTEGER) {
    Put64(out, static_cast<uint64_t>(sqlite3_column_int64(st, column)));
  } else if (type == SQLITE_TEXT) {
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    PutText(out, text, static_cast<size_t>(sqlite3_column_bytes(st, column)));
  } else {
    Fail("a value neither integer nor text");
  }
}

// The table's head into `head`, its rows into `rows`. A table without rowid is read in
// its key's order, the order a run inserts its rows in.
void DumpTable(sqlite3* db, const char* table, std::string& head, std::string& rows) {
  const std::string create = CreateStatement(db, table);
  sqlite3_stmt* st = Prepare(db, std::string("SELECT * FROM ") + table);
  const int columns = sqlite3_column_count(st);
  uint64_t count = 0;
  int code;
  while ((code = sqlite3_step(st)) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) PutValue(rows, st, c);
    ++count;
  }
  Check(db, code, table);
  sqlite3_finalize(st);
  PutText(head, table, std::strlen(table));
  PutText(head, create.data(), create.size());
  Put32(head, static_cast<uint32_t>(columns));
  Put64(head, count);
}

int Dump(const char* source, const char* target) {
  sqlite3* db = Open(source, SQLITE_OPEN_READONLY);
  std::string out(kMagic);
  std::string rows[kTableCount];
  for (int t = 0; t < kTableCount; ++t) DumpTable(db, kTables[t], out, rows[t]);
  sqlite3_close(db);
  for (const std::string& table_rows : rows) out += table_rows;
  FILE* file = std::fopen(target, "wb");
  if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
      std::fclose(file) != 0) {
    Fail(std::string(target) + ": " + std::strerror(errno));
  }
  return 0;
}

// --- insert ---

// The bytes of ROWS.BIN, read from the front.
struct Reader {
  const char* at;
  const char* end;

  const char* Take(size_t bytes) {
    if (static_cast<size_t>(end - at) < bytes) Fail("the rows file is cut short");
    const char* taken = at;
    at += bytes;
    return taken;
  }
  uint32_t U32() {
    uint32_t value;
    std::memcpy(&value, Take(sizeof value), sizeof value);
    return value;
  }
  uint64_t U64() {
    uint64_t value;
    std::memcpy(&value, Take(sizeof value), sizeof value);
    return value;
  }
  std::string_view Text() {
    const uint32_t length = U32();
    return std::string_view(Take(length), length);
  }
};

struct TableHead {
  const char* name;
  std::string_view create;
  uint32_t columns;
  uint64_t rows;
};

TableHead ReadHead(Reader& in) {
  const std::string_view name = in.Text();
  TableHead head{};
  head.create = in.Text();
  head.columns = in.U32();
  head.rows = in.U64();
  for (const char* table : kTables) {
    if (name == table) head.name = table;
  }
  if (head.name == nullptr || head.columns == 0) Fail("not a rows file of the history");
  return head;
}

Reader MapRows(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) Fail(std::string(path) + ": " + std::strerror(errno));
  const size_t size = static_cast<size_t>(st.st_size);
  void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (size < kMagic.size() || bytes == MAP_FAILED) Fail(std::string(path) + ": cannot map");
  close(fd);
  Reader in{static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size};
  if (std::string_view(in.Take(kMagic.size()), kMagic.size()) != kMagic) {
    Fail(std::string(path) + ": not a rows file");
  }
  return in;
}

// Opened as the program's writer opens KVRTHIST.DB, with its pragmas.
sqlite3* OpenForWriting(const char* path) {
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3* db = Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                               SQLITE_OPEN_NOFOLLOW);
  sqlite3_busy_timeout(db, 2000);
  Exec(db, "PRAGMA journal_mode=DELETE");
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db, "PRAGMA temp_store=MEMORY");
  Exec(db, "PRAGMA cache_size=-65536");
  Exec(db, "PRAGMA page_size=65536");
  return db;
}

void RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) Fail(path + ": " + std::strerror(errno));
}

void InsertRows(sqlite3* db, const TableHead& head, Reader& in) {
  std::string sql = std::string("INSERT INTO ") + head.name + " VALUES (";
  for (uint32_t c = 1; c <= head.columns; ++c) {
    sql += (c > 1 ? ", ?" : "?") + std::to_string(c);
  }
  sqlite3_stmt* st = Prepare(db, sql + ")");
  for (uint64_t r = 0; r < head.rows; ++r) {
    for (int c = 1; c <= static_cast<int>(head.columns); ++c) {
      const char type = *in.Take(1);
      if (type == SQLITE_INTEGER) {
        Check(db, sqlite3_bind_int64(st, c, static_cast<int64_t>(in.U64())), "bind");
      } else if (type == SQLITE_TEXT) {
        const std::string_view text = in.Text();
        Check(db, sqlite3_bind_text(st, c, text.data(), static_cast<int>(text.size()),
                                    SQLITE_STATIC), "bind");
      } else {
        Fail("a value neither integer nor text in the rows file");
      }
    }
    Check(db, sqlite3_step(st), head.name);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

int Insert(const char* rows_path, const char* target) {
  Reader in = MapRows(rows_path);
  TableHead heads[kTableCount];
  for (TableHead& head : heads) head = ReadHead(in);
  RemoveFile(target);
  RemoveFile(std::string(target) + "-journal");
  sqlite3* db = OpenForWriting(target);
  Exec(db, "BEGIN IMMEDIATE");
  for (const TableHead& head : heads) Exec(db, std::string(head.create));
  for (const TableHead& head : heads) InsertRows(db, head, in);
  Exec(db, "COMMIT");
  Check(db, sqlite3_close(db), "close");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "insert") == 0) return Insert(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: %s dump SOURCE.DB ROWS.BIN\n"
               "       %s insert ROWS.BIN TARGET.DB\n",
               argv[0], argv[0]);
  return 2;
}
