// The C face of the engine. Nothing may cross this boundary but a result:
// every exception ends here as 0 (or "").
#include "parcelink/engine.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "Convert.h"
#include "Database.h"
#include "Document.h"
#include "Settings.h"
#include "TempName.h"
#include "store/Connection.h"
#include "store/Error.h"

namespace {

std::string arg(const char* s) { return s ? std::string(s) : std::string(); }

std::string trimmed(std::string s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t b = 0;
  while (b < s.size() && blank(s[b])) ++b;
  return s.substr(b);
}

engine::Document readExchangeFile(const std::string& path) {
  engine::Format format = engine::formatOf(path);
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) throw engine::Failure("Cannot read " + path);
  if (size > engine::kMaxFileSize) throw engine::FormatError("Exchange file too large: " + path);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  if (!in && !in.eof()) throw engine::Failure("Cannot read " + path);
  return engine::parse(format, content.str());
}

thread_local std::string t_lastError;

// What a call that failed says: why a file was refused, or what is wrong with
// the installation. Every exception ends here; nothing crosses the boundary.
template <class F>
std::int32_t guarded(F f) {
  t_lastError.clear();
  try {
    return f() ? 1 : 0;
  } catch (const std::exception& e) {
    t_lastError = e.what();
  } catch (...) {
    t_lastError = "Unknown failure";
  }
  return 0;
}

// The results of the keyed loads.
constexpr std::int32_t kLoaded = 1, kLoadedBefore = 2, kRefused = 0, kBroken = -1, kNotTried = PARCELINK_NOT_TRIED;

// Inside a catch: what the failure in flight gives. A fault of the
// installation is -1, a fault of the file or its settings 0; `otherwise`
// for what neither kind names.
std::int32_t failed(std::int32_t otherwise) {
  try {
    throw;
  } catch (const store::Error& e) {
    t_lastError = e.what();
    return e.fileFault() ? kBroken : kRefused;
  } catch (const engine::Broken& e) {
    t_lastError = e.what();
    return kBroken;
  } catch (const engine::Failure& e) {
    t_lastError = e.what();
    return kRefused;
  } catch (const engine::FormatError& e) {
    t_lastError = e.what();
    return kRefused;
  } catch (const std::exception& e) {
    t_lastError = e.what();
  } catch (...) {
    t_lastError = "Unknown failure";
  }
  return otherwise;
}

// Keyed loads in order, in one transaction. A refused load is undone alone
// (its savepoint); a broken one ends the group, the loads before it still
// commit; a commit that fails keeps none of them. Loads after a broken one,
// or for which the connection has no room for more files, are not tried.
struct KeyedLoad {
  bool isNew = true;
  std::string path, settingsPath, key;
  std::optional<std::string> bound;  // a reply: the own document its mail answers
};

struct KeyedResult {
  std::int32_t code = kNotTried;
  std::string why;
};

std::vector<KeyedResult> loadGroup(const std::vector<KeyedLoad>& loads) {
  std::vector<KeyedResult> results(loads.size());
  struct Prepared {
    size_t index;
    engine::Settings settings;
    engine::Document doc;
  };
  std::vector<Prepared> prepared;
  engine::LoadSession session;
  std::map<std::string, engine::Settings> settingsOf;
  auto fail = [&](size_t i, std::int32_t otherwise) {
    results[i].code = failed(otherwise);
    results[i].why = t_lastError;
    return results[i].code;
  };

  for (size_t i = 0; i < loads.size(); ++i) {
    const KeyedLoad& load = loads[i];
    Prepared p{i, {}, {}};
    try {
      engine::refuseConvertFolderAlone(load.settingsPath);
      auto known = settingsOf.find(load.settingsPath);
      p.settings = known != settingsOf.end() ? known->second
                                             : settingsOf[load.settingsPath] = engine::readSettings(load.settingsPath);
      if (p.settings.target != engine::Target::Database)
        throw engine::Failure("Keyed loads go into the database, not into dBase or Paradox files");
    } catch (...) {
      if (fail(i, kBroken) == kBroken) break;
      continue;
    }
    try {
      p.doc = readExchangeFile(trimmed(load.path));
    } catch (...) {
      // The file may be gone since an earlier run loaded it; else whatever a
      // hostile file makes the parser do is the file's fault.
      std::exception_ptr unreadable = std::current_exception();
      try {
        if (engine::loadedUnder(load.key, p.settings)) {
          results[i].code = kLoadedBefore;
          continue;
        }
      } catch (...) {
        if (fail(i, kBroken) == kBroken) break;
        continue;
      }
      try {
        std::rethrow_exception(unreadable);
      } catch (...) {
        fail(i, kRefused);
      }
      continue;
    }
    try {
      if (!session.prepare(load.isNew, p.doc, p.settings, !load.key.empty())) break;
    } catch (...) {
      if (fail(i, kBroken) == kBroken) break;
      continue;
    }
    prepared.push_back(std::move(p));
  }
  if (prepared.empty()) return results;

  store::Connection& c = *session.connection();
  std::vector<size_t> loaded;
  bool begun = false;
  try {
    store::Transaction tx(c);
    begun = true;
    for (const Prepared& p : prepared) {
      const KeyedLoad& load = loads[p.index];
      c.exec("SAVEPOINT load");
      try {
        auto out = load.isNew ? session.loadNew(p.doc, p.settings, load.key)
                              : session.loadReply(p.doc, p.settings, load.key, load.bound);
        c.exec("RELEASE load");
        results[p.index].code = out.already ? kLoadedBefore : kLoaded;
        if (!out.already) loaded.push_back(p.index);
      } catch (...) {
        std::int32_t code = fail(p.index, kBroken);
        // SQLite may have ended the whole transaction on its own (a full
        // disk, an I/O error): then nothing before this load is kept either.
        if (!c.inTransaction()) throw store::Error(c.label(), "", results[p.index].why);
        c.exec("ROLLBACK TO load; RELEASE load");
        if (code == kBroken) break;
      }
    }
    tx.commit();
  } catch (const std::exception& e) {
    // No transaction at all (a table locked by another program): none of
    // them was tried.
    if (!begun)
      for (const Prepared& p : prepared) results[p.index] = {kBroken, e.what()};
    for (size_t i : loaded) results[i] = {kBroken, std::string("Nothing of this load was kept: ") + e.what()};
  }
  return results;
}

// A dBase or Paradox target keeps the keys of the conversions made into it
// in its own folder, committed with the files; nullopt for other targets.
std::optional<std::int32_t> convertOnce(const char* path, const char* settingsPath, const char* key) {
  engine::Settings settings;
  try {
    engine::refuseConvertFolderAlone(arg(settingsPath));
    settings = engine::readSettings(arg(settingsPath));
  } catch (...) {
    return std::nullopt;  // the load says what is wrong with them
  }
  if (settings.target == engine::Target::Database) return std::nullopt;
  try {
    engine::Document doc = readExchangeFile(trimmed(arg(path)));
    return engine::convertDocument(doc, settings, arg(key)) ? kLoaded : kLoadedBefore;
  } catch (...) {
    return failed(kRefused);
  }
}

std::int32_t loadOnce(bool isNew, const char* path, const char* settingsPath, const char* key) {
  t_lastError.clear();
  if (!isNew)
    if (auto converted = convertOnce(path, settingsPath, key)) return *converted;
  KeyedResult r = loadGroup({{isNew, arg(path), arg(settingsPath), arg(key)}}).front();
  t_lastError = r.why;
  return r.code;
}

thread_local std::vector<std::string> t_loadErrors;

}  // namespace

extern "C" {

PARCELINK_ENGINE_API int32_t SetProgramFolder(const char* folder) {
  return guarded([&] {
    std::string f = arg(folder);
    std::error_code ec;
    if (f.empty() || !std::filesystem::is_directory(f, ec)) return false;
    engine::setProgramFolder(f);
    return true;
  });
}

PARCELINK_ENGINE_API const char* GetTempFileName(const char* folder, const char* prefix, const char* extension) {
  thread_local std::string result;
  try {
    result = engine::newTempFile(arg(folder), arg(prefix), arg(extension));
  } catch (...) {
    result.clear();
  }
  return result.c_str();
}

PARCELINK_ENGINE_API int32_t DBToStream(const char* outputPath, const char* fromNo, const char* toNo,
                                        const char* settingsPath) {
  return guarded([&] {
    std::string out = arg(outputPath), no = trimmed(arg(fromNo)), to = trimmed(arg(toNo));
    // A file carries one document.
    if (!to.empty() && to != no) throw engine::Failure("One document per file: " + no + " to " + to);
    engine::Format format = engine::formatOf(out);
    engine::Settings settings = engine::readSettings(arg(settingsPath));
    engine::Document doc = engine::readDocument(no, settings);
    engine::writeFileAtomically(out, engine::write(format, doc));
    return true;
  });
}

PARCELINK_ENGINE_API int32_t StreamToDB(const char* path, const char* settingsPath) {
  return guarded([&] {
    engine::refuseConvertFolderAlone(arg(settingsPath));
    engine::Settings settings = engine::readSettings(arg(settingsPath));
    engine::Document doc = readExchangeFile(trimmed(arg(path)));
    if (settings.target == engine::Target::Database)
      engine::loadReply(doc, settings);
    else
      engine::convertDocument(doc, settings);
    return true;
  });
}

PARCELINK_ENGINE_API int32_t PLMailToDB(const char* path, const char* settingsPath) {
  return guarded([&] {
    engine::refuseConvertFolderAlone(arg(settingsPath));
    engine::Settings settings = engine::readSettings(arg(settingsPath));
    engine::Document doc = readExchangeFile(trimmed(arg(path)));
    engine::loadNew(doc, settings);
    return true;
  });
}

PARCELINK_ENGINE_API int32_t SetDataFolders(const char* dataFolder, const char* convertFolder) {
  return guarded([&] {
    std::string data = arg(dataFolder);
    std::error_code ec;
    if (data.empty() || !std::filesystem::is_directory(data, ec)) return false;
    engine::setHostFolders(data, arg(convertFolder));
    return true;
  });
}

PARCELINK_ENGINE_API int32_t PLMailToDBOnce(const char* path, const char* settingsPath, const char* key) {
  return loadOnce(true, path, settingsPath, key);
}

PARCELINK_ENGINE_API int32_t StreamToDBOnce(const char* path, const char* settingsPath, const char* key) {
  return loadOnce(false, path, settingsPath, key);
}

PARCELINK_ENGINE_API int32_t LoadManyOnce(int32_t count, const ParcelinkKeyedLoad* loads, int32_t* results) {
  t_lastError.clear();
  t_loadErrors.clear();
  if (count < 0 || (count > 0 && (!loads || !results))) return 0;
  std::vector<KeyedLoad> group;
  for (int32_t i = 0; i < count; ++i)
    group.push_back({loads[i].reply == 0, arg(loads[i].path), arg(loads[i].settingsPath), arg(loads[i].key),
                     loads[i].boundNo ? std::optional<std::string>(loads[i].boundNo) : std::nullopt});
  int32_t tried = 0;
  try {
    auto r = loadGroup(group);
    for (int32_t i = 0; i < count; ++i) {
      results[i] = r[size_t(i)].code;
      t_loadErrors.push_back(r[size_t(i)].why);
      if (results[i] != kNotTried) ++tried;
    }
  } catch (...) {
    for (int32_t i = 0; i < count; ++i) results[i] = kNotTried;
    t_loadErrors.assign(size_t(count), "");
    return 0;
  }
  return tried;
}

PARCELINK_ENGINE_API const char* EngineLoadError(int32_t index) {
  if (index < 0 || size_t(index) >= t_loadErrors.size()) return "";
  return t_loadErrors[size_t(index)].c_str();
}

PARCELINK_ENGINE_API const char* EngineLastError(void) { return t_lastError.c_str(); }

}  // extern "C"
