#include "data/ExchangeDefaults.h"

#include "data/Config.h"
#include "data/Installation.h"
#include "store/Error.h"
#include "store/Table.h"

namespace data {

const std::vector<ExchangeDefault>& exchangeDefaults() {
  // A row serves both ends: the sender packs with Pack for its own table, the
  // receiver unpacks with UnPack for the table the sender named.
  static const std::vector<ExchangeDefault> rows = {
      {"CQuo", "New", "CQuoNewPack.ini", "CQuoNewUnPack.ini"},
      {"CQuo", "Reply", "CQuoReplyPack.ini", "CQuoReplyUnPack.ini"},
      {"COrd", "New", "COrdNewPack.ini", "COrdNewUnPack.ini"},
      {"COrd", "Reply", "COrdReplyPack.ini", "COrdReplyUnPack.ini"},
  };
  return rows;
}

int addExchangeDefaults(const std::filesystem::path& dataFolder, const std::string& type) {
  store::Table t("tblTmpIni");
  t.setDatabaseFolder(dataFolder);
  t.setTableName("XTblini.DAT");
  t.open();
  int added = 0;
  for (const auto& row : exchangeDefaults()) {
    if (t.locate("Type;TABLE;Mail", {type, row.table, row.mail})) continue;
    t.append();
    t.setString("Type", type);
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
