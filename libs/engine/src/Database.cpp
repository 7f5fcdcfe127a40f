#include "Database.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "data/Schema.h"
#include "data/Stamp.h"
#include "store/Connection.h"
#include "store/Error.h"
#include "store/Names.h"
#include "store/TableFile.h"
#include "store/Value.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

struct TableInfo {
  fs::path path;
  store::TableDef def;
  std::string sqlName;  // quoted name of the table inside the file

  std::string column(const char* name) const {
    const store::FieldDef* f = def.field(name);
    // Our own table without a field of its layout is a damaged installation.
    if (!f) throw Broken("Wrong table file: " + path.string() + " has no field " + name);
    return store::quoteIdent(f->name);
  }
};

TableInfo tableInfo(const std::string& dir, const std::string& fileName) {
  fs::path p = store::resolveFile(dir, fileName);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) throw Broken("Table file not found: " + p.string());
  auto c = store::Connection::open(p, baseName(fileName));
  TableInfo t{p, store::readTableDef(*c, p.filename().string()), store::quoteIdent(store::tableInFile(*c))};
  return t;
}

void attach(store::Connection& c, const fs::path& file, const char* as) {
  auto st = c.prepare(std::string("ATTACH DATABASE ? AS ") + as);
  st.bind(1, file.string());
  st.step();
}

bool startsWithSide(std::string_view name, char side) {
  return name.size() > 2 && (name[0] == side || name[0] == side + 32) && name[1] == '_';
}

// The value a field of ours takes from a partner's record with the sides
// exchanged: our I_X is the partner's U_X and the other way round.
std::string exchanged(const Record& r, const std::string& name) {
  if (startsWithSide(name, 'I')) return r.value("U_" + name.substr(2));
  if (startsWithSide(name, 'U')) return r.value("I_" + name.substr(2));
  return r.value(name);
}

std::string toText(const store::Value& v) {
  if (v.isNull()) return {};
  if (v.isReal()) return store::formatDouble(v.real());
  if (v.isInteger()) return std::to_string(v.integer());
  return v.text();
}

bool validDate(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  int y = 0;
  unsigned m = 0, d = 0;
  auto num = [&](size_t at, size_t len, auto& out) {
    auto r = std::from_chars(s.data() + at, s.data() + at + len, out);
    return r.ec == std::errc() && r.ptr == s.data() + at + len;
  };
  if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d)) return false;
  return std::chrono::year_month_day(std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)).ok();
}

// A field value from an exchange file as the table stores it; a value the
// field cannot hold refuses the whole file.
store::Value fromText(const store::FieldDef& f, const std::string& s) {
  if (s.empty()) return {};
  switch (f.type) {
    case store::FieldType::Text: return store::Value(store::cutToWidth(s, f.width));
    case store::FieldType::Memo: return store::Value(s);
    case store::FieldType::Float: {
      double d = 0;
      auto r = std::from_chars(s.data(), s.data() + s.size(), d);
      if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(d))
        throw FormatError("Field " + f.name + ": '" + s + "' is not a number");
      return store::Value(d == 0 ? 0.0 : d);
    }
    case store::FieldType::Date:
      if (!validDate(s)) throw FormatError("Field " + f.name + ": '" + s + "' is not a date (YYYY-MM-DD)");
      return store::Value(s);
    case store::FieldType::Boolean:
      if (s == "1" || store::sameName(s, "true")) return store::Value(std::int64_t(1));
      if (s == "0" || store::sameName(s, "false")) return store::Value(std::int64_t(0));
      throw FormatError("Field " + f.name + ": '" + s + "' is not a boolean");
    case store::FieldType::AutoInc: return {};
  }
  return {};
}

// INSERT of every field but the auto-increment one, in file order.
struct RowWriter {
  const TableInfo& table;
  std::string schema;
  std::vector<const store::FieldDef*> fields;
  std::string sql;

  RowWriter(const TableInfo& t, std::string sch) : table(t), schema(std::move(sch)) {
    std::string cols, params;
    for (const auto& f : t.def.fields) {
      if (f.type == store::FieldType::AutoInc) continue;
      fields.push_back(&f);
      cols += (cols.empty() ? "" : ", ") + store::quoteIdent(f.name);
      params += params.empty() ? "?" : ", ?";
    }
    sql = "INSERT INTO " + schema + "." + t.sqlName + " (" + cols + ") VALUES (" + params + ")";
  }

  // `valueOf` gives the text of a field by name.
  template <class F>
  void insert(store::Connection& c, F valueOf) {
    auto st = c.prepare(sql);
    for (size_t i = 0; i < fields.size(); ++i) st.bind(int(i) + 1, fromText(*fields[i], valueOf(fields[i]->name)));
    st.step();
  }
};

std::string drawNumber(store::Connection& c, const std::string& schema, const TableInfo& counter) {
  c.prepare("INSERT INTO " + schema + "." + counter.sqlName + " DEFAULT VALUES").step();
  return std::to_string(c.lastInsertRowid());
}

std::string opposite(const std::string& table) {
  if (store::sameName(table, "CQuo")) return "COrd.DAT";
  if (store::sameName(table, "COrd")) return "CQuo.DAT";
  throw Failure("No unpack settings name the tables for a document of " + table);
}

struct Targets {
  std::string header, lines;
};

Targets loadTargets(const Document& doc, const Settings& s) {
  if (s.target != Target::Database) throw Failure("A new document loads into the database only");
  Targets t;
  t.header = s.headerTable.empty() ? opposite(doc.headerTable) : s.headerTable;
  t.lines = s.lineTable.empty() ? baseName(t.header) + "sub.DAT" : s.lineTable;
  return t;
}

// The fields of a document header that say who the partner is and where
// its mails go. Only we set them; a reply keeps them as they are.
bool identifiesParty(const std::string& name) {
  for (const char* f : {"U_CODE", "U_UNICODE", "U_DEPCODE", "U_ATTCODE", "U_EMAIL", "U_ADDR"})
    if (store::sameName(name, f)) return true;
  return false;
}

std::string trimmedText(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Rows we add on our side start without the marks that are ours alone.
std::string ownField(const std::string& name, const std::string& value) {
  if (store::sameName(name, "PostFlag") || store::sameName(name, "AUTRPYNOTE")) return {};
  if (store::sameName(name, "OUTMODE")) return value == "xml" ? value : "dss";
  return value;
}

// The load ledger of the database folder, made when an older installation
// lacks it.
TableInfo ledgerInfo(const std::string& dir) {
  fs::path p = store::ensureTableFile(dir, data::schema::loadLedger());
  return tableInfo(dir, p.filename().string());
}

// The number of the document an earlier load under `key` wrote, if any.
std::optional<std::string> ledgerLookup(store::Connection& c, const std::string& schema, const TableInfo& ledger,
                                        const std::string& key) {
  auto st = c.prepare("SELECT " + ledger.column("I_No") + " FROM " + schema + "." + ledger.sqlName + " WHERE " +
                      ledger.column("LoadKey") + " = ?");
  st.bind(1, key);
  if (!st.step()) return std::nullopt;
  return toText(st.column(0));
}

void ledgerRecord(store::Connection& c, const std::string& schema, const TableInfo& ledger, const std::string& key,
                  const std::string& number, const char* mail) {
  auto st = c.prepare("INSERT INTO " + schema + "." + ledger.sqlName + " (" + ledger.column("LoadKey") + ", " +
                      ledger.column("I_No") + ", " + ledger.column("Mail") + ", " + ledger.column("Loaded") +
                      ") VALUES (?, ?, ?, ?)");
  st.bind(1, key);
  st.bind(2, store::cutToWidth(number, 14));
  st.bind(3, mail);
  st.bind(4, data::makeStamp("", 24));
  st.step();
}

}  // namespace

std::optional<std::string> loadedUnder(const std::string& key, const Settings& s) {
  if (key.empty()) return std::nullopt;
  TableInfo ledger = ledgerInfo(dataDir(s));
  auto c = store::Connection::open(ledger.path, ledger.def.tableName());
  return ledgerLookup(*c, "main", ledger, key);
}

Document readDocument(const std::string& number, const Settings& s) {
  if (number.empty()) throw Failure("No document number given");
  std::string dir = dataDir(s);
  std::vector<Targets> candidates;
  if (!s.headerTable.empty())
    candidates.push_back({s.headerTable, s.lineTable.empty() ? baseName(s.headerTable) + "sub.DAT" : s.lineTable});
  else
    candidates = {{"CQuo.DAT", "CQuosub.DAT"}, {"COrd.DAT", "COrdsub.DAT"}};

  for (const auto& cand : candidates) {
    TableInfo h = tableInfo(dir, cand.header);
    TableInfo l = tableInfo(dir, cand.lines);
    auto c = store::Connection::open(h.path, h.def.tableName());
    attach(*c, l.path, "ln");
    auto selectAll = [](const TableInfo& t, const std::string& schema) {
      std::string cols;
      for (const auto& f : t.def.fields) cols += (cols.empty() ? "" : ", ") + store::quoteIdent(f.name);
      return "SELECT " + cols + " FROM " + schema + "." + t.sqlName + " WHERE " + t.column("I_NO") +
             " = ? ORDER BY rowid";
    };
    Document doc;
    bool found = false;
    {
      // One read transaction, so header and lines are of the same moment.
      store::Transaction tx(*c, false);
      auto hs = c->prepare(selectAll(h, "main") + " LIMIT 1");
      hs.bind(1, number);
      if (hs.step()) {
        found = true;
        for (size_t i = 0; i < h.def.fields.size(); ++i)
          doc.header.fields.emplace_back(h.def.fields[i].name, toText(hs.column(int(i))));
        auto ls = c->prepare(selectAll(l, "ln"));
        ls.bind(1, number);
        while (ls.step()) {
          Record& r = doc.lines.emplace_back();
          r.fields.reserve(l.def.fields.size());
          for (size_t i = 0; i < l.def.fields.size(); ++i)
            r.fields.emplace_back(l.def.fields[i].name, toText(ls.column(int(i))));
        }
      }
      tx.commit();
    }
    c->exec("DETACH DATABASE ln");
    if (found) {
      doc.headerTable = h.def.tableName();
      doc.lineTable = l.def.tableName();
      return doc;
    }
  }
  throw Failure("No document with I_NO = " + number);
}

namespace {

// A partner's line added to our document `ourNo` under a new line number;
// returns its rowid. A new document takes the whole line, sides exchanged.
// A line the partner added in a reply (`partnerSideOnly`) fills the partner's
// fields only: our quantities, prices and amounts stay empty until we take
// the line over, so a recalculation never totals what a mail alone put there.
template <class Bound>
std::int64_t appendLine(store::Connection& c, RowWriter& lineRow, const Bound& nums, const Record& line,
                        const std::string& ourNo, const std::string& partnerNo, bool partnerSideOnly) {
  std::string num = drawNumber(c, nums.schema, nums.info);
  lineRow.insert(c, [&](const std::string& name) -> std::string {
    if (store::sameName(name, "I_NUM")) return num;
    if (store::sameName(name, "I_NO")) return ourNo;
    if (store::sameName(name, "U_NO")) return partnerNo;
    if (partnerSideOnly) return startsWithSide(name, 'U') ? exchanged(line, name) : std::string();
    return ownField(name, exchanged(line, name));
  });
  return c.lastInsertRowid();
}

}  // namespace

struct LoadSession::Impl {
  struct Bound {
    TableInfo info;
    std::string schema;  // "main" or the name it is attached under
  };
  // SQLite's limit: the main file and ten attached ones.
  static constexpr size_t kMaxFiles = 11;

  std::shared_ptr<store::Connection> c;
  std::map<std::string, Bound> byPath;
  std::map<std::string, std::string> pathOf;  // "dir\nname" -> resolved path

  // The files a load writes, header first: a connection is opened on the
  // first file a session takes, and its errors carry that table's name.
  struct Wanted {
    std::string dir, name;
    bool ledger;
  };
  std::vector<Wanted> wanted(bool isNew, const Document& doc, const Settings& s, bool keyed) {
    Targets t = loadTargets(doc, s);
    const std::string dir = dataDir(s), docs = documentDir(s);
    std::vector<Wanted> files = {{docs, t.header, false}, {docs, t.lines, false}};
    if (isNew) files.push_back({dir, "GetI_No.DAT", false});
    files.push_back({dir, "GetI_Num.DAT", false});
    if (keyed) files.push_back({dir, data::schema::loadLedger().fileName, true});
    return files;
  }

  std::string path(const std::string& dir, const std::string& name, bool ledger) {
    std::string k = dir + "\n" + name;
    auto it = pathOf.find(k);
    if (it != pathOf.end()) return it->second;
    fs::path p = ledger ? store::ensureTableFile(dir, data::schema::loadLedger()) : store::resolveFile(dir, name);
    return pathOf[k] = p.string();
  }

  const Bound& bound(const std::string& dir, const std::string& name) {
    auto it = byPath.find(path(dir, name, false));
    if (it == byPath.end()) throw Broken("Table file not prepared for the load: " + dir + name);
    return it->second;
  }

  void take(const std::string& dir, const std::string& name, bool ledger) {
    std::string p = path(dir, name, ledger);
    if (byPath.count(p)) return;
    TableInfo info = ledger ? ledgerInfo(dir) : tableInfo(dir, name);
    std::string schema = "main";
    if (!c) {
      c = store::Connection::open(info.path, info.def.tableName());
    } else {
      schema = "f" + std::to_string(byPath.size());
      attach(*c, info.path, schema.c_str());
    }
    byPath.emplace(p, Bound{std::move(info), schema});
  }
};

LoadSession::LoadSession() : impl_(std::make_unique<Impl>()) {}
LoadSession::~LoadSession() = default;

store::Connection* LoadSession::connection() { return impl_->c.get(); }

bool LoadSession::prepare(bool isNew, const Document& doc, const Settings& s, bool keyed) {
  if (isNew && doc.header.value("I_NO").empty()) throw FormatError("The document has no number (I_NO)");
  if (!isNew && doc.header.value("U_NO").empty())
    throw FormatError("The reply names no document of ours (U_NO is empty)");
  auto files = impl_->wanted(isNew, doc, s, keyed);
  std::vector<std::string> paths;
  for (const auto& f : files) {
    std::string p = impl_->path(f.dir, f.name, f.ledger);
    if (!impl_->byPath.count(p) && std::find(paths.begin(), paths.end(), p) == paths.end()) paths.push_back(p);
  }
  if (impl_->c && impl_->byPath.size() + paths.size() > Impl::kMaxFiles) return false;
  for (const auto& f : files) impl_->take(f.dir, f.name, f.ledger);
  return true;
}

LoadOutcome LoadSession::loadNew(const Document& doc, const Settings& s, const std::string& key) {
  std::string partnerNo = doc.header.value("I_NO");
  if (partnerNo.empty()) throw FormatError("The document has no number (I_NO)");
  Targets t = loadTargets(doc, s);
  std::string dir = dataDir(s), docs = documentDir(s);
  const auto &h = impl_->bound(docs, t.header), &l = impl_->bound(docs, t.lines);
  const auto &nos = impl_->bound(dir, "GetI_No.DAT"), &nums = impl_->bound(dir, "GetI_Num.DAT");
  const Impl::Bound* ledger = key.empty() ? nullptr : &impl_->bound(dir, data::schema::loadLedger().fileName);
  store::Connection& c = *impl_->c;

  // Asked again inside the transaction: nothing can load it in between.
  if (ledger)
    if (auto earlier = ledgerLookup(c, ledger->schema, ledger->info, key)) return {*earlier, true};
  RowWriter headerRow(h.info, h.schema), lineRow(l.info, l.schema);
  std::string number = drawNumber(c, nos.schema, nos.info);
  std::string uNo = exchanged(doc.header, "U_NO");
  headerRow.insert(c, [&](const std::string& name) -> std::string {
    if (store::sameName(name, "I_NO")) return number;
    if (store::sameName(name, "MAIL")) return uNo.empty() ? "New" : "Reply";
    return ownField(name, exchanged(doc.header, name));
  });
  for (const Record& line : doc.lines) {
    appendLine(c, lineRow, nums, line, number, partnerNo, false);
  }
  if (ledger) ledgerRecord(c, ledger->schema, ledger->info, key, number, "New");
  return {number, false};
}

LoadOutcome LoadSession::loadReply(const Document& doc, const Settings& s, const std::string& key,
                                   const std::optional<std::string>& bound) {
  std::string ourNo = doc.header.value("U_NO");
  if (ourNo.empty()) throw FormatError("The reply names no document of ours (U_NO is empty)");
  // The host checked who sent the mail against one document; a file that
  // names another would carry a stranger's changes into it.
  if (bound && ourNo != *bound)
    throw Failure("The reply names document " + ourNo + ", but its mail answers document " + *bound);
  std::string partnerNo = doc.header.value("I_NO");
  Targets t = loadTargets(doc, s);
  std::string dir = dataDir(s), docs = documentDir(s);
  const auto &hb = impl_->bound(docs, t.header), &lb = impl_->bound(docs, t.lines);
  const auto& nums = impl_->bound(dir, "GetI_Num.DAT");
  const Impl::Bound* ledger = key.empty() ? nullptr : &impl_->bound(dir, data::schema::loadLedger().fileName);
  const TableInfo &h = hb.info, &l = lb.info;
  store::Connection& c = *impl_->c;
  RowWriter lineRow(l, lb.schema);

  // UPDATE of the partner's side (every U_ field) of one row. The header's
  // codes and addresses stay ours: a reply that rewrote U_EMAIL would steer
  // our next send of the document to whoever wrote the file.
  auto updateSide = [&](const TableInfo& table, const std::string& schema, std::int64_t rowid, const Record& r,
                        bool header) {
    std::string set;
    std::vector<store::Value> values;
    for (const auto& f : table.def.fields) {
      if (f.type == store::FieldType::AutoInc) continue;
      if (header && identifiesParty(f.name)) continue;
      if (startsWithSide(f.name, 'U')) {
        values.push_back(fromText(f, exchanged(r, f.name)));
      } else if (header && store::sameName(f.name, "MAIL")) {
        values.push_back(store::Value(partnerNo.empty() ? "New" : "Reply"));
      } else {
        continue;
      }
      set += (set.empty() ? "" : ", ") + store::quoteIdent(f.name) + " = ?";
    }
    auto st = c.prepare("UPDATE " + schema + "." + table.sqlName + " SET " + set + " WHERE rowid = ?");
    for (size_t i = 0; i < values.size(); ++i) st.bind(int(i) + 1, values[i]);
    st.bind(int(values.size()) + 1, store::Value(rowid));
    st.step();
  };

  // A reply adds the lines it brings: loaded twice, they would be there twice.
  if (ledger)
    if (auto earlier = ledgerLookup(c, ledger->schema, ledger->info, key)) return {*earlier, true};
  std::int64_t headerRow = 0;
  {
    auto st = c.prepare("SELECT rowid FROM " + hb.schema + "." + h.sqlName + " WHERE " + h.column("I_NO") +
                        " = ? ORDER BY rowid LIMIT 1");
    st.bind(1, ourNo);
    if (st.step()) headerRow = st.columnInteger(0);
  }
  if (!headerRow) throw Failure("No document with I_NO = " + ourNo + " in " + h.path.filename().string());
  if (bound) {
    // The codes the reply carries are the ones our document was sent with:
    // a file for another partner's document is not loaded into this one. (A
    // file without codes says nothing; the mail it came in was checked.)
    auto st = c.prepare("SELECT " + h.column("I_CODE") + ", " + h.column("U_CODE") + " FROM " + hb.schema + "." +
                        h.sqlName + " WHERE rowid = ?");
    st.bind(1, store::Value(headerRow));
    st.step();
    for (int i = 0; i < 2; ++i) {
      const char* field = i == 0 ? "I_CODE" : "U_CODE";
      std::string ours = trimmedText(toText(st.column(i))), theirs = trimmedText(exchanged(doc.header, field));
      if (!theirs.empty() && ours != theirs)
        throw Failure("The reply's " + std::string(field) + " '" + theirs.substr(0, 40) + "' is not document " +
                      ourNo + "'s '" + ours + "'");
    }
  }
  updateSide(h, hb.schema, headerRow, doc.header, true);

  // Our lines by our number (I_NUM) and by the partner's (U_NUM). A line the
  // partner added names no line of ours, only its own number: without that
  // second key the same reply sent twice would add the line twice.
  std::map<std::string, std::int64_t> byOurNum, byPartnerNum;
  {
    auto st = c.prepare("SELECT " + l.column("I_NUM") + ", " + l.column("U_NUM") + ", rowid FROM " + lb.schema +
                        "." + l.sqlName + " WHERE " + l.column("I_NO") + " = ? ORDER BY rowid");
    st.bind(1, ourNo);
    while (st.step()) {
      byOurNum.emplace(toText(st.column(0)), st.columnInteger(2));
      if (std::string u = toText(st.column(1)); !u.empty()) byPartnerNum.emplace(u, st.columnInteger(2));
    }
  }
  auto lineOf = [](const std::map<std::string, std::int64_t>& lines, const std::string& num) -> std::int64_t {
    auto it = num.empty() ? lines.end() : lines.find(num);
    return it == lines.end() ? 0 : it->second;
  };
  for (const Record& line : doc.lines) {
    const std::string theirNum = line.value("I_NUM");
    std::int64_t row = lineOf(byOurNum, line.value("U_NUM"));
    if (!row) row = lineOf(byPartnerNum, theirNum);
    if (row) {
      updateSide(l, lb.schema, row, line, false);
      continue;
    }
    row = appendLine(c, lineRow, nums, line, ourNo, partnerNo, true);
    if (!theirNum.empty()) byPartnerNum.emplace(theirNum, row);
  }
  if (ledger) ledgerRecord(c, ledger->schema, ledger->info, key, ourNo, "Reply");
  return {ourNo, false};
}

namespace {

// One load in a session of its own: one transaction.
template <class Load>
LoadOutcome loadAlone(bool isNew, const Document& doc, const Settings& s, const std::string& key, Load load) {
  LoadSession session;
  session.prepare(isNew, doc, s, !key.empty());
  store::Transaction tx(*session.connection());
  LoadOutcome out = load(session);
  tx.commit();
  return out;
}

}  // namespace

LoadOutcome loadNew(const Document& doc, const Settings& s, const std::string& key) {
  return loadAlone(true, doc, s, key, [&](LoadSession& session) { return session.loadNew(doc, s, key); });
}

LoadOutcome loadReply(const Document& doc, const Settings& s, const std::string& key) {
  return loadAlone(false, doc, s, key, [&](LoadSession& session) { return session.loadReply(doc, s, key, {}); });
}

void writeFileAtomically(const std::string& path, const std::string& content) {
  std::random_device rd;
  std::string tmp = path + ".part" + std::to_string(rd());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure("Cannot write " + path + ": " + std::strerror(errno));
  size_t done = 0;
  bool ok = true;
  while (ok && done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  ok = ok && ::fsync(fd) == 0;
  int err = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    if (ok) err = errno;
    ::unlink(tmp.c_str());
    throw Failure("Cannot write " + path + ": " + std::strerror(err));
  }
}

}  // namespace engine
