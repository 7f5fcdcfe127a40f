/*
 * Test helpers over an installation's data module. The constructor selects the sales or purchase
 * trade files. addRow appends, fills and posts one row of an opened table. dump and rows read a
 * table file back through a separate Table opened on the data folder, so checks see what is stored
 * rather than where the module's cursors stand.
 */
#include "TradeFixture.h"

#include "store/Table.h"

namespace tradetest {

void addRow(store::Table& t, const Values& values) {
  t.open();
  t.append();
  for (const auto& [field, value] : values) t.setString(field, value);
  t.post();
}

TradeFixture::TradeFixture(bool sales, testsupport::Installed::Options options) : inst(options) {
  dm().selectTradeFiles(sales);
}

std::string TradeFixture::addDocument(const Values& values) {
  addRow(dm().tblTrans, values);
  // Read after the post, which leaves the new header current.
  return dm().tblTrans.asString("I_NO");
}

std::string TradeFixture::dump(const std::string& tableFile) {
  store::Table t("dump");
  t.setDatabaseFolder(dm().DataDir);
  t.setTableName(tableFile);
  t.open();
  std::string s;
  for (t.first(); !t.eof(); t.next()) {
    for (int i = 0; i < t.fieldCount(); ++i) s += t.fieldDef(i).name + "=" + t.value(i).toString() + ";";
    s += "\n";
  }
  return s;
}

std::vector<Values> TradeFixture::rows(const std::string& tableFile) {
  store::Table t("rows");
  t.setDatabaseFolder(dm().DataDir);
  t.setTableName(tableFile);
  t.open();
  std::vector<Values> all;
  for (t.first(); !t.eof(); t.next()) {
    Values row;
    for (int i = 0; i < t.fieldCount(); ++i) row[t.fieldDef(i).name] = t.asString(t.fieldDef(i).name);
    all.push_back(std::move(row));
  }
  return all;
}

}  // namespace tradetest
