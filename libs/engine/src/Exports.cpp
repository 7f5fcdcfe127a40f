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

template <class F>
std::int32_t guarded(F f) {
  try {
    return f() ? 1 : 0;
  } catch (...) {
    return 0;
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

}  // extern "C"
