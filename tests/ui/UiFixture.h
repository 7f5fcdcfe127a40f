// Table files of the program's own layouts in a temporary folder, a cursor on
// one of them and a scripted prompt, for the widget kit's tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "data/Prompt.h"
#include "data/Schema.h"
#include "store/Table.h"
#include "store/TableFile.h"
#include "support/TempDir.h"

namespace uitest {

class TableFixture : public ::testing::Test {
 protected:
  // Creates `file` with its program layout and opens a cursor on it.
  store::Table& makeTable(const std::string& file) {
    store::createTableFile(dir.path() / file, data::schema::table(file));
    tables.push_back(std::make_unique<store::Table>(file));
    store::Table& t = *tables.back();
    t.setDatabaseFolder(dir.path());
    t.setTableName(file);
    t.open();
    return t;
  }
  // Appends and posts one row of field/value pairs.
  static void addRow(store::Table& t, const std::vector<std::pair<std::string, store::Value>>& values) {
    t.append();
    for (auto& [f, v] : values) t.setValue(f, v);
    t.post();
  }
  // What another cursor reads from the file: `field` of every row, in order.
  std::vector<std::string> fileColumn(const std::string& file, const std::string& field) {
    store::Table other("reader");
    other.setDatabaseFolder(dir.path());
    other.setTableName(file);
    other.open();
    std::vector<std::string> out;
    for (other.first(); !other.eof(); other.next()) out.push_back(other.asString(field));
    return out;
  }
  // True when a message shown so far contains `part`.
  bool shown(const std::string& part) const {
    for (auto& s : prompt.shown)
      if (s.text.find(part) != std::string::npos) return true;
    return false;
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  testsupport::TempDir dir;
  data::ScriptedPrompt prompt;
  std::vector<std::unique_ptr<store::Table>> tables;
};

}  // namespace uitest
