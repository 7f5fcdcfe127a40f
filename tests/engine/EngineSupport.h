// The engine library as the program binds it: loaded with dlopen by file
// name, exports looked up by name. Plus installations to exchange between.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/Prompt.h"
#include "parcelink/engine.h"
#include "data/TdmParceLink.h"
#include "support/TempDir.h"

namespace enginetest {

struct Engine {
  int32_t (*SetProgramFolder)(const char*);
  const char* (*GetTempFileName)(const char*, const char*, const char*);
  int32_t (*DBToStream)(const char*, const char*, const char*, const char*);
  int32_t (*StreamToDB)(const char*, const char*);
  int32_t (*PLMailToDB)(const char*, const char*);
  int32_t (*PLMailToDBOnce)(const char*, const char*, const char*);
  int32_t (*StreamToDBOnce)(const char*, const char*, const char*);
  const char* (*EngineLastError)();
  int32_t (*SetDataFolders)(const char*, const char*);
  int32_t (*LoadManyOnce)(int32_t, const ParcelinkKeyedLoad*, int32_t*);
  const char* (*EngineLoadError)(int32_t);
};

// Loaded once per test run; fails the test when the library or an export is missing.
const Engine& engine();

// A fresh installation made by the setup code, with a data module on it.
class Site {
 public:
  explicit Site(const std::string& type = "Parcel");
  std::string folder() const { return dir_.prefix(); }
  std::string data() const { return folder() + "Data/"; }
  std::string ini(const std::string& name) const { return folder() + "Ini/" + name; }
  data::TdmParceLink& dm() { return *dm_; }
  // Points the engine at this installation (the host does this after binding).
  void use() const;

  // Every row of a table file, field by field, as text: compared before and
  // after a refused load.
  std::string dump(const std::string& table) const;
  std::string dumpAll() const;
  // Rows of a table as name -> value maps, in insertion order.
  std::vector<std::map<std::string, std::string>> rows(const std::string& table,
                                                       const std::string& where = "") const;
  std::string lastCounter(const std::string& table) const;

 private:
  testsupport::TempDir dir_;
  data::ScriptedPrompt prompt_;
  std::unique_ptr<data::TdmParceLink> dm_;
};

}  // namespace enginetest
