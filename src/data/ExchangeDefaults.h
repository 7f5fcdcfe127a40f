// The default rows of XTblini.DAT that point at the pack/unpack settings
// files an installation ships: in Ini/ for mails, so that two fresh
// installations exchange trade documents with no configuration, and in
// ConvertDB/ for the data convert to dBase and Paradox. Every file name fits
// the 10 characters of LTblIni.DAT's Pack and UnPack, so a client row can
// name the same files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace data {

struct ExchangeDefault {
  std::string type;   // Type: "" for the installation's own Type, else "dBase" or "Paradox"
  std::string table;  // TABLE: the sender's table base name, "CQuo" or "COrd"
  std::string mail;   // Mail: "New" or "Reply"; for a convert its mode
  std::string pack;   // settings file names in IniSDir (DBConvert for a convert)
  std::string unpack;
};

// One row per trade table and mail kind, then one per convert target, table
// and mode.
const std::vector<ExchangeDefault>& exchangeDefaults();

// Adds to XTblini.DAT in `dataFolder` the default rows that are missing, the
// mail rows under `type` (a row with the same Type, TABLE and Mail counts as
// there); an existing row is never changed. Returns how many rows were added.
int addExchangeDefaults(const std::filesystem::path& dataFolder, const std::string& type);

struct InstallReport;
// The same for an installation folder, with the Type of its System.ini; an
// XTblini.DAT that cannot be written is reported in `report.problems`.
void addExchangeDefaults(const std::filesystem::path& installFolder, InstallReport& report);

}  // namespace data
