/*
 * Binds the engine's exported functions from its shared library at run time and builds throwaway
 * installations for the tests. engine() loads the library once and reports any missing export as a
 * test failure. Site lays out an installation in a temporary folder and opens a data module on it.
 * rows, dump, dumpAll and lastCounter read the table files directly through the store layer, not
 * through the engine, so tests can compare the data before and after an engine call.
 */
#include "EngineSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "data/Installation.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace enginetest {

const Engine& engine() {
  // A function-local static, built on the first call only. A failed dlopen adds a failure and
  // leaves every pointer null.
  static Engine e = [] {
    Engine r{};
    std::string path = std::string(PARCELINK_BIN_DIR) + "/libparcelink-engine.so";
    // RTLD_NOW resolves all symbols at load time, so an unresolved dependency fails here. The
    // handle is never closed, so the pointers stay valid for the whole run.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      ADD_FAILURE() << dlerror();
      return r;
    }
    // dlsym gives null for a missing export; decltype casts each result to its field's pointer
    // type.
    r.SetProgramFolder = reinterpret_cast<decltype(r.SetProgramFolder)>(dlsym(h, "SetProgramFolder"));
    r.GetTempFileName = reinterpret_cast<decltype(r.GetTempFileName)>(dlsym(h, "GetTempFileName"));
    r.DBToStream = reinterpret_cast<decltype(r.DBToStream)>(dlsym(h, "DBToStream"));
    r.StreamToDB = reinterpret_cast<decltype(r.StreamToDB)>(dlsym(h, "StreamToDB"));
    r.PLMailToDB = reinterpret_cast<decltype(r.PLMailToDB)>(dlsym(h, "PLMailToDB"));
    r.PLMailToDBOnce = reinterpret_cast<decltype(r.PLMailToDBOnce)>(dlsym(h, "PLMailToDBOnce"));
    r.StreamToDBOnce = reinterpret_cast<decltype(r.StreamToDBOnce)>(dlsym(h, "StreamToDBOnce"));
    r.EngineLastError = reinterpret_cast<decltype(r.EngineLastError)>(dlsym(h, "EngineLastError"));
    r.SetDataFolders = reinterpret_cast<decltype(r.SetDataFolders)>(dlsym(h, "SetDataFolders"));
    r.LoadManyOnce = reinterpret_cast<decltype(r.LoadManyOnce)>(dlsym(h, "LoadManyOnce"));
    r.EngineLoadError = reinterpret_cast<decltype(r.EngineLoadError)>(dlsym(h, "EngineLoadError"));
    return r;
  }();
  // This check runs on every call, not only the first, so each test that uses a missing export
  // fails too.
  if (!e.SetProgramFolder || !e.GetTempFileName || !e.DBToStream || !e.StreamToDB || !e.PLMailToDB ||
      !e.PLMailToDBOnce || !e.StreamToDBOnce || !e.EngineLastError || !e.SetDataFolders ||
      !e.LoadManyOnce || !e.EngineLoadError)
    ADD_FAILURE() << "engine export missing";
  return e;
}

Site::Site(const std::string& type) {
  data::InstallOptions options;
  options.type = type;
  data::makeInstallation(dir_.path(), options);
  // makeInstallation runs first, so the files exist when the data module is created. prompt_ is
  // declared before dm_, so it is constructed before it and destroyed after it.
  dm_ = std::make_unique<data::TdmParceLink>(prompt_);
  dm_->create(folder());
}

void Site::use() const { EXPECT_EQ(engine().SetProgramFolder(folder().c_str()), 1); }

// Opens the table's file under Data/ and reads every row in rowid order, which is insertion order.
// Keys are the field names in upper case. The where text is inserted into the SQL as it is.
std::vector<std::map<std::string, std::string>> Site::rows(const std::string& table, const std::string& where) const {
  auto file = store::resolveFile(data(), table);
  auto c = store::Connection::open(file, table);
  std::string name = store::quoteIdent(store::tableInFile(*c));
  auto def = store::readTableDef(*c, table);
  std::vector<std::map<std::string, std::string>> out;
  auto st = c->prepare("SELECT * FROM " + name + (where.empty() ? "" : " WHERE " + where) + " ORDER BY rowid");
  while (st.step()) {
    auto& r = out.emplace_back();
    // Column i is named after field i of the table definition.
    for (size_t i = 0; i < def.fields.size(); ++i) r[store::upperAscii(def.fields[i].name)] = st.column(int(i)).toString();
  }
  return out;
}

std::string Site::dump(const std::string& table) const {
  std::string out;
  for (const auto& r : rows(table)) {
    // std::map keeps keys sorted, so the same data always dumps to the same text.
    for (const auto& [k, v] : r) out += k + "=" + v + "|";
    out += "\n";
  }
  return out;
}

std::string Site::dumpAll() const {
  std::string out;
  for (const char* t : {"CQuo.DAT", "CQuosub.DAT", "COrd.DAT", "COrdsub.DAT", "GetI_No.DAT", "GetI_Num.DAT"})
    out += std::string(t) + ":\n" + dump(t);
  return out;
}

std::string Site::lastCounter(const std::string& table) const {
  auto r = rows(table);
  if (r.empty()) return "";
  // A counter table's rows hold either I_NO or I_NUM; the last row's value is returned, or "" when
  // the table is empty.
  return r.back().count("I_NO") ? r.back().at("I_NO") : r.back().at("I_NUM");
}

}  // namespace enginetest
