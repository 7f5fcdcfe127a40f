// The C face of the engine. Nothing may cross this boundary but a result:
// every exception ends here as 0 (or "").
#include "parcelink/engine.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Convert.h"
#include "Database.h"
#include "Document.h"
#include "Settings.h"
#include "TempName.h"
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
constexpr std::int32_t kLoaded = 1, kLoadedBefore = 2, kRefused = 0, kBroken = -1;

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

// A keyed load: the ledger is asked first (the file may be gone since an
// earlier run loaded it), then the file is read, then loaded.
template <class Load>
std::int32_t loadOnce(const char* path, const char* settingsPath, const char* key, Load load) {
  t_lastError.clear();
  engine::Settings settings;
  engine::Document doc;
  try {
    engine::refuseConvertFolderAlone(arg(settingsPath));
    settings = engine::readSettings(arg(settingsPath));
    if (settings.target != engine::Target::Database)
      throw engine::Failure("Keyed loads go into the database, not into dBase or Paradox files");
    if (engine::loadedUnder(arg(key), settings)) return kLoadedBefore;
  } catch (...) {
    return failed(kBroken);
  }
  try {
    doc = readExchangeFile(trimmed(arg(path)));
  } catch (...) {
    // Whatever a hostile file makes the parser do is the file's fault.
    return failed(kRefused);
  }
  try {
    return load(doc, settings, arg(key)).already ? kLoadedBefore : kLoaded;
  } catch (...) {
    return failed(kBroken);
  }
}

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
  return loadOnce(path, settingsPath, key, [](const engine::Document& doc, const engine::Settings& s,
                                              const std::string& k) { return engine::loadNew(doc, s, k); });
}

PARCELINK_ENGINE_API int32_t StreamToDBOnce(const char* path, const char* settingsPath, const char* key) {
  return loadOnce(path, settingsPath, key, [](const engine::Document& doc, const engine::Settings& s,
                                              const std::string& k) { return engine::loadReply(doc, s, k); });
}

PARCELINK_ENGINE_API const char* EngineLastError(void) { return t_lastError.c_str(); }

}  // extern "C"
