// Import and export of master tables as CSV.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "data/OperationLock.h"
#include "data/Schema.h"
#include "master/Csv.h"
#include "master/MasterOperations.h"
#include "store/Batch.h"
#include "store/Connection.h"
#include "store/Constraints.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace master {

namespace {

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// The file name of one of the tables import and export take.
std::string tableFile(const std::string& table) {
  for (const std::string& f : csvTables()) {
    std::string base = f.substr(0, f.size() - 4);
    if (sameName(table, base) || sameName(table, f)) return f;
  }
  std::string names;
  for (const std::string& f : csvTables()) names += (names.empty() ? "" : ", ") + f.substr(0, f.size() - 4);
  throw CsvImportError("Table '" + table + "' cannot be imported or exported; use one of " + names);
}

// A number as the C locale writes it; nullopt for anything else.
std::optional<double> parseNumber(const std::string& s) {
  double d = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, d);
  if (ec != std::errc() || p != end || !std::isfinite(d)) return std::nullopt;
  return d;
}

// Pairs (I_Code, I_ItemNo) held more than once, counted once each; an empty
// field and a missing one are the same value, as everywhere in the store.
int duplicatePairs(const std::string& dataDir) {
  auto path = store::resolveFile(dataDir, "ClieItem.DAT");
  auto conn = store::Connection::open(path, "ClieItem");
  auto st = conn->prepare("SELECT count(*) FROM (SELECT 1 FROM " + store::quoteIdent(store::tableInFile(*conn)) +
                          " GROUP BY ifnull(I_Code, ''), ifnull(I_ItemNo, '') HAVING count(*) > 1)");
  st.step();
  return int(st.columnInteger(0));
}

}  // namespace

const std::vector<std::string>& csvTables() {
  static const std::vector<std::string> files{"Client.DAT", "Citem.DAT", "ClieItem.DAT", "XTblini.DAT",
                                              "LTblIni.DAT"};
  return files;
}

ImportResult importCsv(data::TdmParceLink& dm, const std::string& table, const std::filesystem::path& file,
                       bool replace) {
  const std::string fileName = tableFile(table);
  const store::TableDef& def = data::schema::table(fileName);
  const std::string where = file.filename().string();
  std::ifstream in(file, std::ios::binary);
  if (!in) throw CsvImportError("Cannot read " + file.string() + ": " + std::strerror(errno));
  // No row of a table has more fields than the table: a longer header is
  // refused after one field too many, not after the whole line.
  CsvReader reader(in, {std::min(kMaxCsvFields, def.fields.size() + 1), kMaxCsvFieldBytes});
  auto next = [&]() -> std::optional<CsvRecord> {
    try {
      return reader.next();
    } catch (const CsvError& e) {
      throw CsvImportError(where + " " + e.what() + "; nothing was imported");
    }
  };
  const std::optional<CsvRecord> header = next();
  if (!header) throw CsvImportError(where + ": no header row; nothing was imported");

  // Header: every column names a field, once.
  std::vector<const store::FieldDef*> columns;
  for (size_t i = 0; i < header->fields.size(); ++i) {
    const std::string& name = header->fields[i];
    const store::FieldDef* f = def.field(name);
    if (!f)
      throw CsvImportError(where + " line " + std::to_string(header->line) + ": column " + std::to_string(i + 1) +
                           " " + quotedValue(name) + " is not a field of " + def.tableName() +
                           "; nothing was imported");
    if (std::find(columns.begin(), columns.end(), f) != columns.end())
      throw CsvImportError(where + " line " + std::to_string(header->line) + ": column " + quotedValue(name) +
                           " appears twice; nothing was imported");
    columns.push_back(f);
  }
  const bool client = fileName == "Client.DAT";
  // The fields each row writes: the columns, and for a client without an
  // OUTMODE column the rule's "dss".
  std::vector<std::string> names;
  for (const store::FieldDef* f : columns) names.push_back(f->name);
  const bool addOutmode =
      client && std::none_of(names.begin(), names.end(), [](auto& n) { return sameName(n, "OUTMODE"); });
  if (addOutmode) names.push_back("OUTMODE");
  // Where each required field sits among them (-1: not imported).
  std::vector<std::pair<const store::FieldDef*, int>> required;
  for (const store::FieldDef& f : def.fields) {
    if (!f.required) continue;
    auto it = std::find(names.begin(), names.end(), f.name);
    required.emplace_back(&f, it == names.end() ? -1 : int(it - names.begin()));
  }

  auto refuseLine = [&](int line, const std::string& field, const std::string& why) {
    return CsvImportError(where + " line " + std::to_string(line) + (field.empty() ? "" : ", field " + field) +
                          ": " + why + "; nothing was imported");
  };
  // Documents find their client and item by these codes, so a sheet's empty
  // or repeated code would make a client or item no document can tell apart.
  // The windows allow such rows after a question; an import has nobody to ask.
  const char* codeField = client ? "I_CODE" : fileName == "Citem.DAT" ? "I_ItemNo" : nullptr;
  int codeAt = -1;
  if (codeField)
    for (size_t i = 0; i < names.size(); ++i)
      if (sameName(names[i], codeField)) codeAt = int(i);
  auto checkCode = [&](const CsvRecord& rec, const std::vector<store::Value>& row, store::Batch& batch) {
    if (!codeField) return;
    const store::Value code = codeAt < 0 ? store::Value() : row[size_t(codeAt)];
    if (code.toString().find_first_not_of(" \t") == std::string::npos)
      throw refuseLine(rec.line, codeField, "the code is empty");
    if (batch.find("main", codeField, code))
      throw refuseLine(rec.line, codeField, quotedValue(code.toString()) + " exists already");
  };

  // One record's values, checked as a posted record would be.
  auto rowOf = [&](const CsvRecord& rec) {
    auto refuse = [&](const std::string& field, const std::string& why) { return refuseLine(rec.line, field, why); };
    if (rec.fields.size() != columns.size())
      throw refuse("", "the row has " + std::to_string(rec.fields.size()) + " fields, the header " +
                           std::to_string(columns.size()));
    std::vector<store::Value> row;
    row.reserve(names.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      const store::FieldDef& f = *columns[i];
      const std::string cell = unguardCell(rec.fields[i]);
      if (f.type == store::FieldType::Float) {
        if (cell.empty()) {
          row.emplace_back();
          continue;
        }
        auto d = parseNumber(cell);
        if (!d) throw refuse(f.name, quotedValue(cell) + " is not a number");
        row.emplace_back(*d);
        continue;
      }
      // The client rule runs before the record is written, so whatever
      // OUTMODE holds, even text wider than the field, becomes "dss".
      if (client && sameName(f.name, "OUTMODE")) {
        row.emplace_back(cell == "xml" ? "xml" : "dss");
        continue;
      }
      if (f.type == store::FieldType::Text && f.width > 0) {
        const int length = store::textLength(cell);
        if (length > f.width)
          throw refuse(f.name, "takes at most " + std::to_string(f.width) + " characters; " + quotedValue(cell) +
                                   " has " + std::to_string(length));
      }
      row.emplace_back(cell);
    }
    if (addOutmode) row.emplace_back("dss");  // the rule every posted client passes
    for (auto [f, at] : required) {
      if (at < 0 || row[size_t(at)].isNull() || (row[size_t(at)].isText() && row[size_t(at)].text().empty()))
        throw refuse(f->name, "the field is required");
    }
    return row;
  };

  // The rows go in as they are read, inside the one transaction a bad row
  // rolls back: a file of any length costs the memory of one row.
  data::OperationLock lock(dm.DataDir);
  const auto path = store::resolveFile(dm.DataDir, fileName);
  store::Batch batch(path);
  ImportResult result;
  int inserting = 0;  // the line of the row being inserted, 0 between rows
  try {
    batch.run([&] {
      if (replace)
        while (auto last = batch.lastRow("main")) batch.remove("main", *last);
      auto inserter = batch.inserter("main", names);
      while (auto rec = next()) {
        const auto row = rowOf(*rec);
        checkCode(*rec, row, batch);
        inserting = rec->line;
        inserter.insert(row);
        inserting = 0;
        ++result.rows;
      }
    });
  } catch (const store::Error& e) {
    if (e.fileFault() || inserting == 0) throw;
    throw CsvImportError(where + " line " + std::to_string(inserting) +
                         (e.field().empty() ? "" : ", field " + e.field()) + ": " + e.what() +
                         "; nothing was imported");
  }
  if (fileName == "ClieItem.DAT") result.duplicatePairs = duplicatePairs(dm.DataDir);
  return result;
}

void exportCsv(data::TdmParceLink& dm, const std::string& table, std::ostream& out) {
  const std::string fileName = tableFile(table);
  store::Table t("export");
  t.setDatabaseFolder(dm.DataDir);
  t.setTableName(fileName);
  if (fileName == "Client.DAT") t.setIndexFieldNames("I_CODE");  // as the client window lists them
  t.open();
  std::vector<std::string> cells;
  for (int i = 0; i < t.fieldCount(); ++i) cells.push_back(t.fieldDef(i).name);
  out << csvLine(cells);
  const int count = t.recordCount();
  for (int r = 0; r < count; ++r) {
    for (int i = 0; i < t.fieldCount(); ++i) cells[i] = guardCell(t.valueAt(r, i).toString());
    out << csvLine(cells);
  }
  t.close();
}

void exportCsv(data::TdmParceLink& dm, const std::string& table, const std::filesystem::path& file) {
  std::ostringstream text;
  exportCsv(dm, table, text);
  // Written beside the target and renamed, so a reader never sees half a file.
  std::filesystem::path tmp = file;
  tmp += ".part";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o << text.str();
    o.flush();
    if (!o) {
      std::filesystem::remove(tmp);
      throw CsvImportError("Cannot write " + file.string() + ": " + std::strerror(errno));
    }
  }
  std::filesystem::rename(tmp, file);
}

}  // namespace master
