#include "data/Installation.h"

#include <unistd.h>

#include <fstream>

#include "data/Config.h"
#include "data/EmbeddedFiles.h"
#include "data/ExchangeDefaults.h"
#include "data/OwnIdentity.h"
#include "data/Schema.h"
#include "store/Connection.h"
#include "store/Error.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace fs = std::filesystem;

namespace data {

std::string_view embeddedFile(std::string_view path) {
  for (const auto& f : embeddedFiles())
    if (f.path == path) return f.content;
  return {};
}

const std::vector<std::string>& programFiles() {
  static const std::vector<std::string> files = {"parcelink", "parcelink-cli", "parcelink-setup",
                                                 "libparcelink-engine.so", "libparcelink-mailbox.so"};
  return files;
}

const std::vector<std::string>& installationFolders() {
  static const std::vector<std::string> folders = {"Data",   "Backup",     "tmpin",     "tmpout",
                                                   "Ini",    "ConvertTmp", "ConvertDB", "Help"};
  return folders;
}

namespace {

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Writes a whole file under a temporary name and renames it into place, so a
// crash never leaves half a file; refuses to replace an existing one.
void writeNewFile(const fs::path& file, std::string_view content) {
  fs::path tmp = file;
  tmp += ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    out.flush();
    if (!out) throw std::runtime_error("Cannot write " + tmp.string());
  }
  if (::link(tmp.c_str(), file.c_str()) != 0) {
    std::error_code ec;
    fs::remove(tmp, ec);
    throw std::runtime_error("Cannot create " + file.string());
  }
  fs::remove(tmp);
}

// Text fields that an older layout declared narrower than `wanted` does, with
// their new width ("Host 20 -> 60").
std::vector<std::string> narrowerFields(const store::TableDef& have, const store::TableDef& wanted) {
  std::vector<std::string> out;
  for (const auto& f : have.fields) {
    const store::FieldDef* w = wanted.field(f.name);
    if (w && f.type == store::FieldType::Text && w->type == store::FieldType::Text && f.width < w->width)
      out.push_back(f.name + " " + std::to_string(f.width) + " -> " + std::to_string(w->width));
  }
  return out;
}

// Rebuilds the table inside `c` with the wider text fields of `wanted`, every
// row kept with its row id and every index as it was, in one transaction: a
// crash leaves the old table or the new one. Nothing is ever made narrower.
void widenTable(store::Connection& c, store::TableDef have, const store::TableDef& wanted) {
  const std::string inside = store::tableInFile(c);
  for (auto& f : have.fields)
    if (const store::FieldDef* w = wanted.field(f.name);
        w && f.type == store::FieldType::Text && w->type == store::FieldType::Text && f.width < w->width)
      f.width = w->width;
  have.fileName = inside + ".DAT";
  have.indexes.clear();  // re-made from their own statements below
  std::vector<std::string> indexSql, indexNames;
  {
    auto st = c.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL");
    st.bind(1, inside);
    while (st.step()) {
      indexNames.push_back(st.column(0).toString());
      indexSql.push_back(st.column(1).toString());
    }
  }
  std::string columns;
  for (const auto& f : have.fields) columns += (columns.empty() ? "" : ", ") + store::quoteIdent(f.name);
  const std::string old = store::quoteIdent(inside + "_narrow");
  store::Transaction tx(c);
  c.exec("ALTER TABLE " + store::quoteIdent(inside) + " RENAME TO " + old);
  for (const auto& name : indexNames) c.exec("DROP INDEX " + store::quoteIdent(name));
  c.exec(store::createTableSql(have));
  c.exec("INSERT INTO " + store::quoteIdent(inside) + " (rowid, " + columns + ") SELECT rowid, " + columns +
         " FROM " + old);
  c.exec("DROP TABLE " + old);
  for (const auto& sql : indexSql) c.exec(sql);
  tx.commit();
}

// Adds every table of `files` that is missing from `folder`; reports an
// existing file that does not open as a table. An existing table whose text
// fields are narrower than the layout's is widened in place.
void addTables(const fs::path& folder, const std::string& rel, const std::vector<const store::TableDef*>& defs,
               InstallReport& report) {
  for (const auto* def : defs) {
    fs::path existing = store::resolveFile(folder, def->fileName);
    std::error_code ec;
    if (fs::exists(existing, ec)) {
      try {
        auto c = store::Connection::open(existing, def->tableName());
        store::TableDef have = store::readTableDef(*c, existing.filename().string());
        if (auto narrow = narrowerFields(have, *def); !narrow.empty()) {
          widenTable(*c, have, *def);
          std::string list;
          for (const auto& n : narrow) list += (list.empty() ? "" : ", ") + n;
          report.widened.push_back(rel + existing.filename().string() + " (" + list + ")");
        }
      } catch (const store::Error& e) {
        report.problems.push_back(e.what());
      }
      continue;
    }
    store::createTableFile(folder / def->fileName, *def);
    report.added.push_back(rel + def->fileName);
  }
}

}  // namespace

InstallReport makeInstallation(const fs::path& folderIn, const InstallOptions& options) {
  InstallReport report;
  fs::create_directories(folderIn);
  fs::path folder = fs::canonical(folderIn);
  std::string prefix = folder.string();
  if (prefix.back() != '/') prefix += '/';

  for (const auto& sub : installationFolders()) {
    if (fs::create_directories(folder / sub)) report.added.push_back(sub + "/");
  }

  // Settings: a new file from the template; an existing one only gets the
  // keys it lacks, never a changed value.
  std::string templ = replaceAll(replaceAll(std::string(embeddedFile("System.ini")), "@DIR@", prefix), "@TYPE@",
                                 options.type);
  fs::path ini = folder / "System.ini";
  std::error_code ec;
  if (!fs::exists(ini, ec)) {
    writeNewFile(ini, templ);
    report.added.push_back("System.ini");
  } else {
    fs::path tmpl = folder / ".System.ini.template";
    {
      std::ofstream out(tmpl, std::ios::binary | std::ios::trunc);
      out << templ;
    }
    Config wanted(tmpl);
    fs::remove(tmpl);
    Config existing(ini);
    for (const char* section : {"System", "Setup"}) {
      for (const auto& [key, value] : wanted.readSection(section)) {
        if (existing.valueExists(section, key)) continue;
        existing.writeString(section, key, value);
        report.added.push_back("System.ini [" + std::string(section) + "] " + key);
      }
    }
  }

  std::vector<const store::TableDef*> working, backup;
  for (const auto& def : schema::workingTables()) working.push_back(&def);
  working.push_back(&schema::loadLedger());
  working.push_back(&schema::sentMails());
  working.push_back(&schema::pinnedCertificates());
  working.push_back(&schema::receivedDocuments());
  working.push_back(&schema::sentReceipts());
  working.push_back(&schema::inBoxTrust());
  working.push_back(&schema::offeredCertificates());
  for (const auto& name : schema::backupTableFiles()) backup.push_back(&schema::table(name));
  addTables(folder / "Data", "Data/", working, report);
  addTables(folder / "Backup", "Backup/", backup, report);
  addExchangeDefaults(folder, report);

  for (const auto& file : embeddedFiles()) {
    if (file.path == "System.ini") continue;
    fs::path target = folder / std::string(file.path);
    if (fs::exists(target, ec)) continue;
    fs::create_directories(target.parent_path());
    writeNewFile(target, file.content);
    report.added.push_back(std::string(file.path));
  }

  addPrograms(folder, options);
  // Without a key the installation still exchanges unsigned mails, so a key
  // that cannot be made is a problem to report, not a failed setup.
  if (options.ownKey) {
    try {
      if (trust::ensureOwnKey(folder, ownIdentity(folder)))
        report.added.push_back(std::string(trust::kKeyFolder) + "/" + trust::kOwnKeyFile);
    } catch (const trust::TrustError& e) {
      report.problems.push_back(e.what());
    }
  }
  makePrivate(folder, report);
  return report;
}

}  // namespace data
