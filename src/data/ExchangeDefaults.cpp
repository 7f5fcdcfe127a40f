#include "data/ExchangeDefaults.h"

#include <utility>

#include "data/Config.h"
#include "data/Installation.h"
#include "store/Error.h"
#include "store/Table.h"

namespace data {

const std::vector<ExchangeDefault>& exchangeDefaults() {
  // A row serves both ends: the sender packs with Pack for its own table, the
  // receiver unpacks with UnPack for the table the sender named.
  // A convert packs with the document's own tables and unpacks with the
  // target's settings, which serve both tables.
  static const std::vector<ExchangeDefault> rows = [] {
    std::vector<ExchangeDefault> r = {
        {"", "CQuo", "New", "cqpack.ini", "cqnewu.ini"},
        {"", "CQuo", "Reply", "cqpack.ini", "cqrpyu.ini"},
        {"", "COrd", "New", "copack.ini", "conewu.ini"},
        {"", "COrd", "Reply", "copack.ini", "corpyu.ini"},
    };
    for (auto [type, prefix] : {std::pair{"dBase", "dbf"}, std::pair{"Paradox", "pdx"}})
      for (auto [table, pack] : {std::pair{"CQuo", "cqpack.ini"}, std::pair{"COrd", "copack.ini"}})
        for (auto [mode, suffix] : {std::pair{"AppAlw", "alw"}, std::pair{"AppUpd", "upd"}, std::pair{"Delete", "del"}})
          r.push_back({type, table, mode, pack, std::string(prefix) + suffix + ".ini"});
    return r;
  }();
  return rows;
}

int addExchangeDefaults(const std::filesystem::path& dataFolder, const std::string& type) {
  store::Table t("tblTmpIni");
  t.setDatabaseFolder(dataFolder);
  t.setTableName("XTblini.DAT");
  t.open();
  int added = 0;
  for (const auto& row : exchangeDefaults()) {
    const std::string& rowType = row.type.empty() ? type : row.type;
    if (t.locate("Type;TABLE;Mail", {rowType, row.table, row.mail})) continue;
    t.append();
    t.setString("Type", rowType);
    t.setString("TABLE", row.table);
    t.setString("Mail", row.mail);
    t.setString("Pack", row.pack);
    t.setString("UnPack", row.unpack);
    t.post();
    ++added;
  }
  t.close();
  return added;
}

void addExchangeDefaults(const std::filesystem::path& installFolder, InstallReport& report) {
  std::string type = Config(installFolder / "System.ini").readString("System", "Type");
  try {
    if (addExchangeDefaults(installFolder / "Data", type) > 0) report.added.push_back("Data/XTblini.DAT [" + type + "]");
  } catch (const store::Error& e) {
    report.problems.push_back(e.what());
  }
}

}  // namespace data
