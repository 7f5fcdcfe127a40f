// A fresh installation, its data module and a mail box window on it, shown
// offscreen; rows are put into its tables the way the mail library and the
// sending windows put them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/Config.h"
#include "data/Libraries.h"
#include "data/TdmParceLink.h"
#include "gui/Screenshot.h"
#include "mail/TMainForm.h"
#include "store/Table.h"
#include "support/Installed.h"

namespace mailui {

using Row = std::map<std::string, std::string>;

// Appends rows to a table file with a cursor of its own, as a library does.
inline void addRows(const std::string& folder, const std::string& file, const std::vector<Row>& rows) {
  store::Table t;
  t.setDatabaseFolder(folder);
  t.setTableName(file);
  t.open();
  for (const auto& row : rows) {
    t.append();
    for (const auto& [k, v] : row) t.setString(k, v);
    t.post();
  }
}

// `field` of every row of a table file, in order.
inline std::vector<std::string> column(const std::string& folder, const std::string& file, const std::string& field) {
  store::Table t;
  t.setDatabaseFolder(folder);
  t.setTableName(file);
  t.open();
  std::vector<std::string> out;
  for (t.first(); !t.eof(); t.next()) out.push_back(t.asString(field));
  return out;
}

using testsupport::screenshot;

class MailWindowTest : public ::testing::Test {
 protected:
  explicit MailWindowTest(testsupport::Installed::Options options = {}) : inst(options) {}
  void TearDown() override {
    window.reset();
  }
  data::TdmParceLink& dm() { return inst.dm(); }
  // The folders as the installation has them; rows put there before the
  // data module starts are seen by its tables at once.
  std::string dataDir() { return inst.folder() + "Data/"; }
  std::string backupDir() { return inst.folder() + "Backup/"; }
  data::Config ini() { return data::Config(inst.dir() / "System.ini"); }
  // A new window, shown as the menu shows it (without its own event loop).
  TMainForm& open() {
    dm();
    window = std::make_unique<TMainForm>(dm(), libraries);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  testsupport::Installed inst;
  data::Libraries libraries;  // unbound unless a test binds them
  std::unique_ptr<TMainForm> window;
};

}  // namespace mailui
