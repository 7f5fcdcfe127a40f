// Table engine against plain SQLite prepared statements, in one run, on table
// files made from the same layout and with the same SQLite settings (default
// rollback journal, default synchronous). Every case has an "engine" and a
// "sqlite" variant doing the same work; a summary table at the end gives the
// ratio of their rates and whether the engine keeps up.
//
// Own options (next to the --benchmark_* ones):
//   --rows=N          rows of the bulk cases (default 100000)
//   --commit-rows=N   rows of the commit-per-row case; "auto" (default) runs
//                     100000 unless that would take over ~3 minutes a side
//                     on this disk, else stops after about 45 s a side
//                     (the table shows the N used)
//   --dir=PATH        folder for the table files (default: a new one in /tmp,
//                     removed afterwards)

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Error.h"
#include "store/Table.h"
#include "store/TableDef.h"
#include "store/TableFile.h"
#include "common/Figure.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// ---- Options and the work folder ------------------------------------------------

int g_rows = 100000;
// Set by --commit-rows. 0 is the auto mode of commitRound: aim for 100,000 rows with a 180 s
// budget, cut to 45 s when the projection after 2,000 rows passes 180 s. A positive value runs
// exactly that many rows with the budget set out of reach.
int g_commitRows = 0;  // 0: 100,000 unless that takes too long
// Root of every work folder. main sets it, from --dir or from mkdtemp, before any case runs;
// freshFolder and readFile build their paths under it.
fs::path g_dir;

// Wall time on the steady clock, used by the disk-bound cases 1 and 2.
double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The in-memory cases count the CPU time of this thread: on a shared machine
// wall time also counts the turns of other programs. The cases that wait for
// the disk count wall time.
double threadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  // Whole seconds plus nanoseconds: tv_sec 2 and tv_nsec 500000000 give 2.5.
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Wipes whatever an earlier or aborted run left, so each case starts on an empty folder;
// remove_all on a missing path is not an error.
fs::path freshFolder(const std::string& name) {
  fs::path p = g_dir / name;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// ---- Layouts ----------------------------------------------------------------------

// A goods line as trade documents carry it: a dozen fields of the usual kinds.
store::TableDef itemDef() {
  store::TableDef d;
  d.fileName = "BenchItem.DAT";
  // Twelve fields whose names match kInsertItem's column list and ItemFields, so both sides write
  // the same columns.
  d.fields = {store::text("I_NO", 20),     store::text("I_CODE", 30), store::text("I_NAME", 60),
              store::text("I_MODEL", 60),   store::text("I_UNIT", 10), store::text("I_ORIGIN", 30),
              store::text("I_HSCODE", 12), store::text("I_CURR", 3),  store::real("I_QTY"),
              store::real("I_PRICE"),      store::date("I_DATE"),     store::memo("I_NOTE")};
  // The one index, named I_Code, is on I_CODE, the field the locate cases search on both sides.
  d.indexes = {{"I_Code", {"I_CODE"}, false, false}};
  return d;
}

// Header layout for the master/detail case: one row per document number I_NO.
store::TableDef headDef() {
  store::TableDef d;
  d.fileName = "BenchHead.DAT";
  d.fields = {store::text("I_NO", 20, true), store::date("H_DATE"), store::text("H_CLIENT", 40),
              store::text("H_CURR", 3),      store::real("H_TOTAL"), store::memo("H_NOTE")};
  d.indexes = {{"I_NO", {"I_NO"}, true, false}};
  return d;
}

// Detail layout for the master/detail case: ten lines per document number, found through the I_NO
// index.
store::TableDef lineDef() {
  store::TableDef d;
  d.fileName = "BenchLine.DAT";
  d.fields = {store::text("I_NO", 20),   store::real("I_LINE"),  store::text("I_CODE", 30),
              store::text("I_NAME", 60), store::real("I_QTY"),   store::real("I_PRICE"),
              store::text("I_UNIT", 10)};
  // masterDetailEngine selects this index by its name, I_NO, before linking the lines to the
  // headers.
  d.indexes = {{"I_NO", {"I_NO"}, false, false}};
  return d;
}

// ---- Row data, made once and shared by both sides ------------------------------

struct Item {
  // dateText holds the same day as date as YYYY-MM-DD text: the plain side binds the text, the
  // engine side calls setDate with the year_month_day.
  std::string no, code, name, model, unit, origin, hscode, curr, dateText, note;
  std::chrono::year_month_day date;
  double qty = 0, price = 0;
};

// snprintf cuts output past 255 characters. The longest text made here, the note, stays well under
// that.
std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Rows are made on demand and only ever appended to, so row i is the same
// whichever case asked first (the locate keys must match the filled file).
const std::vector<Item>& items(size_t n) {
  // Grows only by appending. Because rng is static too, row i depends on the draws for all earlier
  // rows, so asking for 100 rows and then 200 gives the same rows as asking for 200 at once.
  static std::vector<Item> all;
  static std::mt19937_64 rng(20240611);
  // Returns the whole vector, which may be longer than n; callers index only below their own n.
  if (all.size() >= n) return all;
  static const char* adjectives[] = {"Stainless steel", "Galvanised", "Brass", "Cast iron", "PVC", "Copper",
                                     "Aluminium", "Forged"};
  static const char* nouns[] = {"flange", "elbow", "ball valve", "gate valve", "coupling", "tee", "reducer",
                                "nipple", "gasket", "strainer"};
  static const char* units[] = {"PCS", "SET", "KG", "CTN", "M"};
  static const char* origins[] = {"China", "Germany", "Netherlands", "Japan", "Viet Nam", "Italy", "India"};
  static const char* currs[] = {"USD", "EUR", "CNY"};
  // Picks uniformly enough by modulo over the list's element count.
  auto pick = [&](auto& list) { return list[rng() % std::size(list)]; };
  const auto day0 = std::chrono::sys_days{std::chrono::year{2019} / 1 / 1};
  all.reserve(n);
  for (size_t i = all.size(); i < n; ++i) {
    Item r;
    // Ten consecutive rows share a number: rows 0-9 get Q000000 and row 25 gets Q000002.
    // masterDetailFolder relies on this to give each header ten lines.
    r.no = format("Q%06zu", i / 10);
    // Unique item codes in no particular order: 7919 is prime to 10^7.
    r.code = format("P%07zu", (i * 7919 + 4241) % 10000000);
    // Parsed as (rng() % 20) * 5, so sizes run from DN15 to DN110 in steps of 5.
    r.name = format("%s %s DN%d", pick(adjectives), pick(nouns), int(15 + rng() % 20 * 5));
    r.model = format("Grade %c, %d x %d mm, packed %d/ctn", char('A' + rng() % 4), int(10 + rng() % 90),
                    int(10 + rng() % 190), int(6 + rng() % 20));
    r.unit = pick(units);
    r.origin = pick(origins);
    r.hscode = format("7307.%02d.%02d", int(rng() % 100), int(rng() % 100));
    r.curr = pick(currs);
    r.qty = double(1 + rng() % 5000);
    // Prices run from 50/100 = 0.50 to (50 + 99949)/100 = 999.99.
    r.price = double(50 + rng() % 99950) / 100.0;
    // Dates cycle every 1500 rows: row 1500 gets row 0's date.
    r.date = std::chrono::year_month_day{day0 + std::chrono::days{int(i % 1500)}};
    r.dateText = format("%04d-%02u-%02u", int(r.date.year()), unsigned(r.date.month()), unsigned(r.date.day()));
    // Only every third row gets a note. The others leave it empty, which bindText stores as NULL,
    // as the engine does with empty text.
    if (i % 3 == 0)
      r.note = format("Delivery in two lots; marking as per buyer's instructions, order %s, line %zu. "
                      "Inspection certificate 3.1 required.",
                      r.no.c_str(), i % 10 + 1);
    all.push_back(std::move(r));
  }
  return all;
}

// ---- Plain SQLite helpers -----------------------------------------------------------

struct Db {
  // Owns the connection handle; the destructor closes it.
  sqlite3* db = nullptr;
  // Opens read-write without SQLITE_OPEN_CREATE, so the file must already exist; every caller
  // first makes it with createTableFile.
  explicit Db(const fs::path& file) {
    // As the engine opens its connections: one thread per connection, no mutex.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + file.string());
    sqlite3_busy_timeout(db, store::busyTimeout());  // as the engine does
  }
  ~Db() { sqlite3_close_v2(db); }
  // The error text is copied before sqlite3_free releases it; "?" stands in when SQLite gave no
  // message.
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(msg);
    }
  }
  // The caller owns the returned statement and must finalize it.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    return st;
  }
  // Both SQLITE_DONE and SQLITE_ROW count as success; any other code throws with the connection's
  // latest error message.
  void check(int rc) {
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
  }
};

// SQLITE_STATIC makes SQLite read the caller's bytes at step time, so the string must outlive the
// step. Here it is a row in the static items vector or a local that lives past the step.
void bindText(sqlite3_stmt* st, int i, const std::string& s) {
  if (s.empty())
    sqlite3_bind_null(st, i);  // the engine stores empty text as NULL
  else
    sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_STATIC);
}

// Takes the length from sqlite3_column_bytes; a NULL column reads back as an empty string,
// mirroring bindText.
std::string columnString(sqlite3_stmt* st, int i) {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return p ? std::string(p, size_t(sqlite3_column_bytes(st, i))) : std::string();
}

// Parameters 1-12 are in the order plainInsert binds them.
const char* kInsertItem =
    "INSERT INTO BenchItem (I_NO, I_CODE, I_NAME, I_MODEL, I_UNIT, I_ORIGIN, I_HSCODE, I_CURR, I_QTY, I_PRICE, "
    "I_DATE, I_NOTE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Rebinds all twelve parameters, steps, then resets, so one prepared statement serves every row.
// Outside a BEGIN each step commits on its own, which is what case 1 measures on the plain side.
void plainInsert(Db& db, sqlite3_stmt* st, const Item& r) {
  bindText(st, 1, r.no);
  bindText(st, 2, r.code);
  bindText(st, 3, r.name);
  bindText(st, 4, r.model);
  bindText(st, 5, r.unit);
  bindText(st, 6, r.origin);
  bindText(st, 7, r.hscode);
  bindText(st, 8, r.curr);
  sqlite3_bind_double(st, 9, r.qty);
  sqlite3_bind_double(st, 10, r.price);
  bindText(st, 11, r.dateText);
  bindText(st, 12, r.note);
  db.check(sqlite3_step(st));
  sqlite3_reset(st);
}

// Fields set by index, found once per table, as the prepared insert binds
// by position.
struct ItemFields {
  // Indexes looked up once per opened table, so the hot loops avoid a name lookup per field per
  // row.
  int no, code, name, model, unit, origin, hscode, curr, qty, price, date, note;
  explicit ItemFields(const store::Table& t)
      : no(t.fieldIndex("I_NO")), code(t.fieldIndex("I_CODE")), name(t.fieldIndex("I_NAME")),
        model(t.fieldIndex("I_MODEL")), unit(t.fieldIndex("I_UNIT")), origin(t.fieldIndex("I_ORIGIN")),
        hscode(t.fieldIndex("I_HSCODE")), curr(t.fieldIndex("I_CURR")), qty(t.fieldIndex("I_QTY")),
        price(t.fieldIndex("I_PRICE")), date(t.fieldIndex("I_DATE")), note(t.fieldIndex("I_NOTE")) {}
};

// Used without a surrounding transaction in case 1 and inside one Transaction in case 2.
void engineAppend(store::Table& t, const ItemFields& f, const Item& r) {
  t.append();
  t.setString(f.no, r.no);
  t.setString(f.code, r.code);
  t.setString(f.name, r.name);
  t.setString(f.model, r.model);
  t.setString(f.unit, r.unit);
  t.setString(f.origin, r.origin);
  t.setString(f.hscode, r.hscode);
  t.setString(f.curr, r.curr);
  t.setFloat(f.qty, r.qty);
  t.setFloat(f.price, r.price);
  t.setDate(f.date, r.date);
  t.setString(f.note, r.note);
  t.post();
}

// Fills a new item file quickly (setup, not measured).
void fillItems(const fs::path& file, size_t n) {
  const auto& rows = items(n);
  Db db(file);
  sqlite3_stmt* st = db.prepare(kInsertItem);
  db.exec("BEGIN");
  for (size_t i = 0; i < n; ++i) plainInsert(db, st, rows[i]);
  db.exec("COMMIT");
  sqlite3_finalize(st);
}

// The 100,000-row file the scan and locate cases read.
const fs::path& readFile() {
  // Built on the first call and shared by the scan and locate cases of both sides. It holds g_rows
  // rows as set when it was built, which main fixes before any case runs.
  static fs::path file;
  if (file.empty()) {
    fs::path f = freshFolder("read") / "BenchItem.DAT";
    store::createTableFile(f, itemDef());
    fillItems(f, size_t(g_rows));
    // Set only after the fill succeeds, so a throw leaves it empty and the next caller builds it
    // again on a wiped folder.
    file = f;
  }
  return file;
}

// Turns any exception from a case body into SkipWithError, so the failure shows in the report and
// in the summary's failed line instead of ending the run.
template <class F>
void guarded(benchmark::State& state, F body) {
  try {
    body();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// ---- 1 and 2: append + post ------------------------------------------------------------

// Every commit waits for the disk, and the disk of a shared machine changes
// speed from one minute to the next. So both sides run at once, in
// alternating chunks on files of their own, and the totals compare like with
// like. 100,000 rows when that fits in about 3 minutes a side, else as many
// as fit in about 45 seconds a side (projected from the first 2,000 rows).
struct CommitRound {
  // Time each side spent over every chunk, and the rows each side wrote; a non-empty error marks
  // the round as failed.
  double engineSeconds = 0, plainSeconds = 0;
  int rows = 0;
  std::string error;
};

// Both append_commit cases call this. The interleaved run happens once, for whichever comes first,
// and the other reads the same totals. done is set before the work, so a failure is not retried
// and both report the same error.
const CommitRound& commitRound() {
  static CommitRound r;
  static bool done = false;
  if (done) return r;
  done = true;
  try {
    const int maxRows = g_commitRows > 0 ? g_commitRows : 100000;
    // The disk may also slow down after the projection: never past ~3 minutes a side.
    double budget = g_commitRows > 0 ? 1e9 : 180;
    // The rows are made before any timing starts.
    const auto& rows = items(size_t(maxRows));
    fs::path engineFolder = freshFolder("commit-engine"), plainFolder = freshFolder("commit-sqlite");
    store::createTableFile(engineFolder / "BenchItem.DAT", itemDef());
    store::createTableFile(plainFolder / "BenchItem.DAT", itemDef());
    {
      store::Table t("tbItem");
      t.setDatabaseFolder(engineFolder);
      t.setTableName("BenchItem.DAT");
      t.open();
      Db db(plainFolder / "BenchItem.DAT");
      sqlite3_stmt* st = db.prepare(kInsertItem);
      const ItemFields fields(t);
      auto engineChunk = [&](int from, int to) {
        auto t0 = Clock::now();
        for (int i = from; i < to; ++i) engineAppend(t, fields, rows[size_t(i)]);
        r.engineSeconds += secondsSince(t0);
      };
      auto plainChunk = [&](int from, int to) {
        auto t0 = Clock::now();
        for (int i = from; i < to; ++i) plainInsert(db, st, rows[size_t(i)]);
        r.plainSeconds += secondsSince(t0);
      };
      const int chunk = 100;
      // Checked only between rounds, so the slower side can pass the budget by up to one chunk of
      // 100 rows.
      for (int round = 0; r.rows < maxRows && std::max(r.engineSeconds, r.plainSeconds) < budget; ++round) {
        int to = std::min(maxRows, r.rows + chunk);
        // The side that goes first swaps every round, so neither always runs right after the
        // other's disk writes.
        if (round % 2 == 0) {
          engineChunk(r.rows, to);
          plainChunk(r.rows, to);
        } else {
          plainChunk(r.rows, to);
          engineChunk(r.rows, to);
        }
        // Advanced only after both chunks, so the two files always hold the same rows.
        r.rows = to;
        // Happens once, at 2,000 rows (round 20), and only in auto mode. A slower side at 3 s
        // projects 3 / 2000 × 100000 = 150 s and keeps the 180 s budget; at 4 s it projects 200 s
        // and the budget drops to 45 s.
        if (g_commitRows == 0 && r.rows == 2000) {
          double projected = std::max(r.engineSeconds, r.plainSeconds) / r.rows * maxRows;
          if (projected > 180) budget = 45;
          std::fprintf(stderr, "commit-per-row case: %.0f s a side projected for %d rows%s\n", projected, maxRows,
                       projected > 180 ? ", stopping after about 45 s a side" : "");
        }
      }
      sqlite3_finalize(st);
      // Only the engine file is counted; the plain side's steps already passed db.check.
      if (t.recordCount() != r.rows) throw std::runtime_error("row count differs");
    }
    // Reached only on success; a throw leaves both folders for the cleanup at the end of main.
    fs::remove_all(engineFolder);
    fs::remove_all(plainFolder);
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

// Registered with one iteration and manual time. It reports the whole precomputed total as that
// iteration's time, and n carries the rows, so perItem gives seconds per row.
void appendCommit(benchmark::State& state, bool engine) {
  const CommitRound& r = commitRound();
  if (!r.error.empty()) {
    state.SkipWithError(r.error.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(engine ? r.engineSeconds : r.plainSeconds);
  state.counters["n"] = r.rows;
}

void appendTxnEngine(benchmark::State& state) {
  guarded(state, [&] {
    int n = g_rows;
    const auto& rows = items(size_t(n));
    for (auto _ : state) {
      // Each iteration builds a new empty file outside the timing.
      fs::path folder = freshFolder("append-engine");
      store::createTableFile(folder / "BenchItem.DAT", itemDef());
      store::Table t("tbItem");
      t.setDatabaseFolder(folder);
      t.setTableName("BenchItem.DAT");
      t.open();
      auto t0 = Clock::now();
      {
        // All n appends share one commit.
        store::Transaction tx(t.connection());
        const ItemFields fields(t);
        for (int i = 0; i < n; ++i) engineAppend(t, fields, rows[size_t(i)]);
        tx.commit();
      }
      // Timing stops before the count check and the close, so neither is counted.
      state.SetIterationTime(secondsSince(t0));
      if (t.recordCount() != n) throw std::runtime_error("row count differs");
      t.close();
      fs::remove_all(folder);
    }
    state.counters["n"] = n;
  });
}

void appendTxnPlain(benchmark::State& state) {
  guarded(state, [&] {
    int n = g_rows;
    const auto& rows = items(size_t(n));
    for (auto _ : state) {
      fs::path folder = freshFolder("append-sqlite");
      store::createTableFile(folder / "BenchItem.DAT", itemDef());
      {
        // The connection opens before timing starts, as the engine table does; prepare and the
        // commit are timed.
        Db db(folder / "BenchItem.DAT");
        auto t0 = Clock::now();
        sqlite3_stmt* st = db.prepare(kInsertItem);
        db.exec("BEGIN");
        for (int i = 0; i < n; ++i) plainInsert(db, st, rows[size_t(i)]);
        db.exec("COMMIT");
        sqlite3_finalize(st);
        // Timing stops before the Db destructor closes the connection.
        state.SetIterationTime(secondsSince(t0));
      }
      fs::remove_all(folder);
    }
    state.counters["n"] = n;
  });
}

// ---- 3: open + forward scan, 5 fields -------------------------------------------------------

// Hot loops read by field index, found once after open, as the plain loop
// reads by column number; reading by name is measured too, for reference.
void scanEngine(benchmark::State& state, bool byName) {
  guarded(state, [&] {
    const fs::path& file = readFile();
    size_t sum = 0;
    int rows = 0;
    for (auto _ : state) {
      // CPU time here includes the open and close of the table, as it does for scanPlain's
      // connection.
      double c0 = threadSeconds();
      store::Table t("tbItem");
      t.setDatabaseFolder(file.parent_path());
      t.setTableName("BenchItem.DAT");
      t.open();
      rows = 0;
      if (byName) {
        for (t.first(); !t.eof(); t.next()) {
          std::string code = t.asString("I_CODE");
          std::string name = t.asString("I_NAME");
          double qty = t.asFloat("I_QTY");
          double price = t.asFloat("I_PRICE");
          std::string date = t.asString("I_DATE");
          // The sum keeps the reads from being optimised away; DoNotOptimize later forces it to be
          // kept.
          sum += code.size() + name.size() + date.size() + size_t(qty + price);
          ++rows;
        }
      } else {
        const int fCode = t.fieldIndex("I_CODE"), fName = t.fieldIndex("I_NAME"), fQty = t.fieldIndex("I_QTY"),
                  fPrice = t.fieldIndex("I_PRICE"), fDate = t.fieldIndex("I_DATE");
        for (t.first(); !t.eof(); t.next()) {
          std::string code = t.asString(fCode);
          std::string name = t.asString(fName);
          double qty = t.asFloat(fQty);
          double price = t.asFloat(fPrice);
          std::string date = t.asString(fDate);
          sum += code.size() + name.size() + date.size() + size_t(qty + price);
          ++rows;
        }
      }
      t.close();
      state.SetIterationTime(threadSeconds() - c0);
    }
    benchmark::DoNotOptimize(sum);
    // Checks the count from the last iteration; every iteration resets rows and must see all
    // g_rows.
    if (rows != g_rows) throw std::runtime_error("scan saw " + std::to_string(rows) + " rows");
    state.counters["n"] = rows;
  });
}

void scanPlain(benchmark::State& state) {
  guarded(state, [&] {
    const fs::path& file = readFile();
    size_t sum = 0;
    int rows = 0;
    for (auto _ : state) {
      double c0 = threadSeconds();
      // Opened and closed inside the timing, as the engine's table is: a
      // connection kept open would keep its page cache warm for the next round.
      Db db(file);
      // ORDER BY rowid reads in ascending rowid order on every pass.
      sqlite3_stmt* st = db.prepare("SELECT I_CODE, I_NAME, I_QTY, I_PRICE, I_DATE FROM BenchItem ORDER BY rowid");
      rows = 0;
      int rc;
      // The loop ends on SQLITE_DONE or an error; check turns an error into a throw.
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::string code = columnString(st, 0);
        std::string name = columnString(st, 1);
        double qty = sqlite3_column_double(st, 2);
        double price = sqlite3_column_double(st, 3);
        std::string date = columnString(st, 4);
        sum += code.size() + name.size() + date.size() + size_t(qty + price);
        ++rows;
      }
      db.check(rc);
      sqlite3_finalize(st);
      state.SetIterationTime(threadSeconds() - c0);
    }
    benchmark::DoNotOptimize(sum);
    if (rows != g_rows) throw std::runtime_error("scan saw " + std::to_string(rows) + " rows");
    state.counters["n"] = rows;
  });
}

// ---- 4: master/detail ---------------------------------------------------------------------

const fs::path& masterDetailFolder(int headers) {
  static std::map<int, fs::path> made;
  auto it = made.find(headers);
  if (it != made.end()) return it->second;
  fs::path folder = freshFolder("md" + std::to_string(headers));
  store::createTableFile(folder / "BenchHead.DAT", headDef());
  store::createTableFile(folder / "BenchLine.DAT", lineDef());
  const auto& rows = items(size_t(headers) * 10);
  {
    Db db(folder / "BenchHead.DAT");
    sqlite3_stmt* st = db.prepare(
        "INSERT INTO BenchHead (I_NO, H_DATE, H_CLIENT, H_CURR, H_TOTAL) VALUES (?, ?, ?, ?, ?)");
    db.exec("BEGIN");
    for (int h = 0; h < headers; ++h) {
      const Item& r = rows[size_t(h) * 10];
      // Client names cycle through 97 values.
      std::string client = "Client " + std::to_string(h % 97);
      bindText(st, 1, r.no);
      bindText(st, 2, r.dateText);
      bindText(st, 3, client);
      bindText(st, 4, r.curr);
      // The total is that first row's qty × price.
      sqlite3_bind_double(st, 5, r.qty * r.price);
      db.check(sqlite3_step(st));
      sqlite3_reset(st);
    }
    db.exec("COMMIT");
    sqlite3_finalize(st);
  }
  {
    Db db(folder / "BenchLine.DAT");
    sqlite3_stmt* st = db.prepare(
        "INSERT INTO BenchLine (I_NO, I_LINE, I_CODE, I_NAME, I_QTY, I_PRICE, I_UNIT) VALUES (?, ?, ?, ?, ?, ?, ?)");
    db.exec("BEGIN");
    for (size_t i = 0; i < size_t(headers) * 10; ++i) {
      const Item& r = rows[i];
      bindText(st, 1, r.no);
      // Line numbers 1 to 10 within each header.
      sqlite3_bind_double(st, 2, double(i % 10 + 1));
      bindText(st, 3, r.code);
      bindText(st, 4, r.name);
      sqlite3_bind_double(st, 5, r.qty);
      sqlite3_bind_double(st, 6, r.price);
      bindText(st, 7, r.unit);
      db.check(sqlite3_step(st));
      sqlite3_reset(st);
    }
    db.exec("COMMIT");
    sqlite3_finalize(st);
  }
  // Cached only once both files are filled.
  return made[headers] = folder;
}

void masterDetailEngine(benchmark::State& state, int headers) {
  guarded(state, [&] {
    const fs::path& folder = masterDetailFolder(headers);
    store::Table head("tbHead"), line("tbLine");
    head.setDatabaseFolder(folder);
    head.setTableName("BenchHead.DAT");
    line.setDatabaseFolder(folder);
    line.setTableName("BenchLine.DAT");
    // The detail table walks the I_NO index and follows head. The check after the loop requires
    // each header to show exactly its ten lines.
    line.setIndexName("I_NO");
    line.setMasterSource(&head, "I_NO", "I_NO");
    head.open();
    line.open();
    size_t sum = 0;
    int switches = 0, lines = 0;
    for (auto _ : state) {
      double c0 = threadSeconds();
      switches = lines = 0;
      // Each move of the header counts as one switch, the per-item unit of this case.
      for (head.first(); !head.eof(); head.next()) {
        ++switches;
        for (line.first(); !line.eof(); line.next()) {
          std::string code = line.asString("I_CODE");
          double qty = line.asFloat("I_QTY");
          sum += code.size() + size_t(qty);
          ++lines;
        }
      }
      state.SetIterationTime(threadSeconds() - c0);
    }
    benchmark::DoNotOptimize(sum);
    if (switches != headers || lines != headers * 10) throw std::runtime_error("master/detail saw wrong rows");
    state.counters["n"] = switches;
  });
}

void masterDetailPlain(benchmark::State& state, int headers) {
  guarded(state, [&] {
    const fs::path& folder = masterDetailFolder(headers);
    // Two connections, one per file, as the engine has one table per file.
    Db headDb(folder / "BenchHead.DAT"), lineDb(folder / "BenchLine.DAT");
    size_t sum = 0;
    int switches = 0, lines = 0;
    for (auto _ : state) {
      double c0 = threadSeconds();
      // Both statements are prepared inside the timing on every iteration.
      sqlite3_stmt* hs = headDb.prepare("SELECT I_NO FROM BenchHead ORDER BY rowid");
      sqlite3_stmt* ls = lineDb.prepare("SELECT I_CODE, I_QTY FROM BenchLine WHERE I_NO = ? ORDER BY rowid");
      switches = lines = 0;
      int rc;
      while ((rc = sqlite3_step(hs)) == SQLITE_ROW) {
        ++switches;
        std::string no = columnString(hs, 0);
        // no stays alive through the inner loop and the reset that follows. The binding is
        // replaced for each header.
        sqlite3_bind_text(ls, 1, no.data(), int(no.size()), SQLITE_STATIC);
        int lrc;
        while ((lrc = sqlite3_step(ls)) == SQLITE_ROW) {
          std::string code = columnString(ls, 0);
          double qty = sqlite3_column_double(ls, 1);
          sum += code.size() + size_t(qty);
          ++lines;
        }
        lineDb.check(lrc);
        // The reset lets the line query run again for the next header.
        sqlite3_reset(ls);
      }
      headDb.check(rc);
      sqlite3_finalize(ls);
      sqlite3_finalize(hs);
      state.SetIterationTime(threadSeconds() - c0);
    }
    benchmark::DoNotOptimize(sum);
    if (switches != headers || lines != headers * 10) throw std::runtime_error("master/detail saw wrong rows");
    state.counters["n"] = switches;
  });
}

// ---- 5: locate on an indexed text field ------------------------------------------------------

constexpr int kLocateBatch = 1000;

// 8,000 keys from a fixed seed, so both sides search the same keys in the same order.
std::vector<std::string> locateKeys() {
  const auto& rows = items(size_t(g_rows));
  std::mt19937_64 rng(7);
  std::vector<std::string> keys;
  // Keys come only from the first g_rows rows, all of which readFile wrote, so every search should
  // hit.
  for (int i = 0; i < kLocateBatch * 8; ++i) keys.push_back(rows[rng() % size_t(g_rows)].code);
  return keys;
}

void locateEngine(benchmark::State& state) {
  guarded(state, [&] {
    const fs::path& file = readFile();
    auto keys = locateKeys();
    store::Table t("tbItem");
    t.setDatabaseFolder(file.parent_path());
    t.setTableName("BenchItem.DAT");
    t.open();
    // k runs on across iterations and wraps at 8,000: the ninth iteration uses keys 8000-8999,
    // which wrap to 0-999.
    size_t k = 0;
    for (auto _ : state) {
      double c0 = threadSeconds();
      for (int i = 0; i < kLocateBatch; ++i, ++k)
        if (!t.locate("I_CODE", {store::Value(keys[k % keys.size()])})) throw std::runtime_error("key not found");
      state.SetIterationTime(threadSeconds() - c0);
    }
    state.counters["n"] = kLocateBatch;
  });
}

void locatePlain(benchmark::State& state) {
  guarded(state, [&] {
    const fs::path& file = readFile();
    auto keys = locateKeys();
    Db db(file);
    // LIMIT 1 stops at the first match, as locate moves to one row.
    sqlite3_stmt* st = db.prepare("SELECT rowid FROM BenchItem WHERE I_CODE = ? LIMIT 1");
    size_t k = 0;
    std::int64_t sum = 0;
    for (auto _ : state) {
      double c0 = threadSeconds();
      for (int i = 0; i < kLocateBatch; ++i, ++k) {
        const std::string& key = keys[k % keys.size()];
        sqlite3_bind_text(st, 1, key.data(), int(key.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_ROW) throw std::runtime_error("key not found");
        // Summing the rowids keeps the result in use.
        sum += sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
      }
      state.SetIterationTime(threadSeconds() - c0);
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
    state.counters["n"] = kLocateBatch;
  });
}

// ---- Summary -----------------------------------------------------------------------------------

struct Measured {
  // n comes from the case's n counter: rows, switches or locates per iteration.
  std::vector<double> perRepetition;  // seconds per iteration, one entry per repetition
  double n = 0;
  std::string error;
  // The median repetition: one disturbed repetition does not move it.
  double perIteration() const {
    if (perRepetition.empty()) return 0;
    std::vector<double> v = perRepetition;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
  }
  // Locate at 2 ms per iteration with n = 1000 gives 2 us per locate; n of 0 gives 0.
  double perItem() const { return n > 0 ? perIteration() / n : 0; }
};

// Keeps the usual console output and remembers every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Keyed by the registered name, such as "scan/engine", which printSummary looks up.
  std::map<std::string, Measured> results;

  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // Shows single runs and the medians of repeated ones, to keep it short.
    std::vector<Run> shown;
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration ? r.repetitions <= 1 : r.aggregate_name == "median") shown.push_back(r);
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    for (const auto& r : runs) {
      // Each repetition arrives as its own iteration run, so each adds one entry to perRepetition;
      // aggregates are skipped.
      if (r.run_type != Run::RT_Iteration) continue;
      Measured& m = results[r.run_name.function_name];
      if (r.error_occurred) {
        m.error = r.error_message;
        continue;
      }
      // With manual time the accumulated real time is the sum of SetIterationTime values, so
      // dividing by iterations gives seconds per iteration.
      if (r.iterations > 0) m.perRepetition.push_back(r.real_accumulated_time / double(r.iterations));
      auto c = r.counters.find("n");
      if (c != r.counters.end()) m.n = c->second.value;
    }
  }
};

// 0.0025 gives "2.50 ms" and 3e-7 gives "300 ns"; zero or less gives "-".
std::string formatTime(double s) {
  if (s <= 0) return "-";
  if (s >= 1) return format("%.2f s", s);
  if (s >= 1e-3) return format("%.2f ms", s * 1e3);
  if (s >= 1e-6) return format("%.2f us", s * 1e6);
  return format("%.0f ns", s * 1e9);
}

void printSummary(const std::map<std::string, Measured>& results) {
  struct Case {
    const char* key;
    const char* title;
    const char* unit;
    double goal;  // minimum engine/plain rate; 0: for reference
    const char* plainKey = nullptr;  // the plain case compared with, when not key
  };
  // Goals apply to cases 2, 3 and 4; the others are shown for reference. scan_by_name is set
  // against scan/sqlite through plainKey.
  const Case cases[] = {
      {"append_commit", "1 append+post, commit each", "row", 0},
      {"append_txn", "2 append+post, one transaction", "row", 0.8},
      {"scan", "3 open + scan, 5 fields", "row", 0.8},
      {"scan_by_name", "3 the same, fields read by name", "row", 0, "scan"},
      {"master_detail_1000", "4 master/detail, 1,000 headers", "switch", 0.7},
      {"master_detail_10000", "4 master/detail, 10,000 headers", "switch", 0.7},
      {"locate", "5 locate, indexed text", "locate", 0},
  };
  const char* row = "%-33s %7s %-6s %10s %10s %10s %10s %9s %-9s %s\n";
  std::printf("\n");
  std::printf(row, "case", "N", "op", "engine", "sqlite", "engine/op", "sqlite/op", "rate e/s", "goal", "met");
  std::printf("%s\n", std::string(114, '-').c_str());
  bool allMet = true;
  int checked = 0;
  for (const Case& c : cases) {
    auto e = results.find(std::string(c.key) + "/engine");
    auto p = results.find(std::string(c.plainKey ? c.plainKey : c.key) + "/sqlite");
    // A case with neither side run, for example because a benchmark filter excluded it, is left
    // out.
    if (e == results.end() && p == results.end()) continue;
    // A missing side becomes an empty Measured, whose perItem is 0. That makes the ratio 0, so the
    // goal is not counted.
    Measured me = e != results.end() ? e->second : Measured{};
    Measured mp = p != results.end() ? p->second : Measured{};
    if (!me.error.empty() || !mp.error.empty()) {
      std::printf("%-33s failed: %s\n", c.title, (me.error.empty() ? mp.error : me.error).c_str());
      allMet = false;
      continue;
    }
    // Plain time per item over engine time per item equals engine rate over plain rate. Engine 12
    // us against plain 10 us per row gives 10 / 12 = 0.83, which meets a goal of 0.8.
    double ratio = me.perItem() > 0 && mp.perItem() > 0 ? mp.perItem() / me.perItem() : 0;
    std::string goal = c.goal > 0 ? format(">= %.1f", c.goal) : "reference";
    std::string met = "-";
    if (c.goal > 0 && ratio > 0) {
      met = ratio >= c.goal ? "yes" : "NO";
      allMet = allMet && ratio >= c.goal;
      ++checked;
    }
    if (c.goal > 0 && ratio > 0) {
      auto e = bench::spread(me.perRepetition), p = bench::spread(mp.perRepetition);
      // title + 2 skips the case number and its space: "2 append+post…" becomes "append+post…".
      bench::figure(std::string("store: ") + (c.title + 2) + ", rate against sqlite3_step/prepared",
                    format("%.2fx (store %s, sqlite %s)", ratio, bench::describe(e).c_str(),
                           bench::describe(p).c_str()),
                    format(">= %.1fx", c.goal), ratio >= c.goal);
    }
    // N shows the larger n of the two sides, since a missing side has 0.
    std::printf(row, c.title, format("%.0f", std::max(me.n, mp.n)).c_str(), c.unit,
                formatTime(me.perIteration()).c_str(), formatTime(mp.perIteration()).c_str(),
                formatTime(me.perItem()).c_str(), formatTime(mp.perItem()).c_str(),
                ratio > 0 ? format("%.2f", ratio).c_str() : "-", goal.c_str(), met.c_str());
  }
  // Compares only the engine side. 20 us per switch at 1,000 headers against 24 us at 10,000 gives
  // 1.2, within 1.3.
  auto small = results.find("master_detail_1000/engine");
  auto large = results.find("master_detail_10000/engine");
  if (small != results.end() && large != results.end() && small->second.error.empty() &&
      large->second.error.empty() && small->second.perItem() > 0) {
    double growth = large->second.perItem() / small->second.perItem();
    bool ok = growth <= 1.3;
    allMet = allMet && ok;
    ++checked;
    std::printf(row, "4 engine switch, 10,000 / 1,000", "", "", "", "", format("%.2fx", growth).c_str(), "", "",
                "<= 1.3x", ok ? "yes" : "NO");
    bench::figure("store: master/detail switch time, 10,000 against 1,000 headers", format("%.2fx", growth),
                  "<= 1.3x", ok);
  }
  std::printf("Medians of repeated runs (case 1: one run, both sides interleaved). Cases 1-2 in wall time,\n"
              "3-5 in CPU time of the benchmark thread. rate e/s = engine rate / plain SQLite rate.\n");
  // The five goals are cases 2 and 3, the two master/detail ratios and the growth check.
  if (checked < 5)
    std::printf("%d of 5 goals checked (run every case for all of them).\n", checked);
  std::printf("%s\n", allMet ? "No goal missed." : "Some goals missed.");
}

void registerAll() {
  auto ms = benchmark::kMillisecond;
  // One iteration and no repetitions: both sides report the single interleaved round that
  // commitRound measures.
  benchmark::RegisterBenchmark("append_commit/engine", appendCommit, true)->UseManualTime()->Iterations(1)->Unit(ms);
  benchmark::RegisterBenchmark("append_commit/sqlite", appendCommit, false)->UseManualTime()->Iterations(1)->Unit(ms);
  // The rest is repeated and the summary takes the median repetition.
  auto repeated = [&](benchmark::internal::Benchmark* b, int times) {
    // Manual time makes each iteration count what the case passes to SetIterationTime.
    b->UseManualTime()->Repetitions(times)->Unit(ms);
  };
  // Eleven: each repetition is one run that ends waiting for the disk.
  repeated(benchmark::RegisterBenchmark("append_txn/engine", appendTxnEngine)->Iterations(1), 11);
  repeated(benchmark::RegisterBenchmark("append_txn/sqlite", appendTxnPlain)->Iterations(1), 11);
  // Each repetition runs for at least 0.3 s; the summary takes the median of the nine.
  repeated(benchmark::RegisterBenchmark("scan/engine", scanEngine, false)->MinTime(0.3), 9);
  repeated(benchmark::RegisterBenchmark("scan_by_name/engine", scanEngine, true)->MinTime(0.3), 9);
  repeated(benchmark::RegisterBenchmark("scan/sqlite", scanPlain)->MinTime(0.3), 9);
  for (int h : {1000, 10000}) {
    std::string key = "master_detail_" + std::to_string(h);
    repeated(benchmark::RegisterBenchmark((key + "/engine").c_str(), masterDetailEngine, h)->MinTime(0.3), 5);
    repeated(benchmark::RegisterBenchmark((key + "/sqlite").c_str(), masterDetailPlain, h)->MinTime(0.3), 5);
  }
  repeated(benchmark::RegisterBenchmark("locate/engine", locateEngine)->MinTime(0.3), 5);
  repeated(benchmark::RegisterBenchmark("locate/sqlite", locatePlain)->MinTime(0.3), 5);
}

bool parseOption(const char* arg, const char* name, std::string& value) {
  size_t len = std::strlen(name);
  // Only "name=value" matches: "--rows=500" gives "500", while "--rows" alone or "--rowsx=1" does
  // not match.
  if (std::strncmp(arg, name, len) != 0 || arg[len] != '=') return false;
  value = arg + len + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize first takes the --benchmark_* flags out of argv, so the loop below sees only this
  // program's own options.
  benchmark::Initialize(&argc, argv);
  bool ownDir = true;
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (parseOption(argv[i], "--rows", v)) {
      // Sets a floor of 100 rows.
      g_rows = std::max(100, std::stoi(v));
    } else if (parseOption(argv[i], "--commit-rows", v)) {
      g_commitRows = v == "auto" ? 0 : std::max(1, std::stoi(v));
    } else if (parseOption(argv[i], "--dir", v)) {
      g_dir = v;
      ownDir = false;
    } else {
      // Any other argument ends the program with status 2 before anything runs.
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (ownDir) {
    // mkdtemp replaces XXXXXX in place, so tmpl then names the folder it made.
    char tmpl[] = "/tmp/parcelink-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
      std::perror("mkdtemp");
      return 1;
    }
    g_dir = tmpl;
  }
  // Makes a --dir folder that does not exist yet; for the mkdtemp folder it does nothing.
  fs::create_directories(g_dir);
  std::fprintf(stderr, "table files in %s; %d rows for the bulk cases\n", g_dir.c_str(), g_rows);

  registerAll();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Flushes the benchmark output so the summary prints after it.
  std::fflush(stderr);
  std::cout.flush();
  printSummary(reporter.results);

  // Only what this program made goes: its subfolders, and the folder itself
  // when it made that too.
  std::error_code ec;
  // The error_code overload ignores failures to remove instead of throwing. The names are the
  // folders that freshFolder and masterDetailFolder create.
  for (const char* sub : {"read", "commit-engine", "commit-sqlite", "append-engine", "append-sqlite", "md1000", "md10000"})
    fs::remove_all(g_dir / sub, ec);
  // fs::remove deletes only an empty folder, so anything else left inside keeps the folder in
  // place.
  if (ownDir) fs::remove(g_dir, ec);
  return 0;
}
