// The default rows of XTblini.DAT that point at the pack/unpack settings
// files an installation ships in Ini/, so that two fresh installations
// exchange trade documents with no configuration.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace data {

struct ExchangeDefault {
  std::string table;  // TABLE: the sender's table base name, "CQuo" or "COrd"
  std::string mail;   // Mail: "New" or "Reply"
  std::string pack;   // settings file names in IniSDir
  std::string unpack;
};

// One row per trade table and mail kind.
const std::vector<ExchangeDefault>& exchangeDefaults();

// Adds to XTblini.DAT in `dataFolder` the default rows for `type` that are
// missing (a row with the same Type, TABLE and Mail counts as there); an
// existing row is never changed. Returns how many rows were added.
int addExchangeDefaults(const std::filesystem::path& dataFolder, const std::string& type);

struct InstallReport;
// The same for an installation folder, with the Type of its System.ini; an
// XTblini.DAT that cannot be written is reported in `report.problems`.
void addExchangeDefaults(const std::filesystem::path& installFolder, InstallReport& report);

}  // namespace data
