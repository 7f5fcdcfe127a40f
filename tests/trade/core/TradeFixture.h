// A fresh installation with the trade files selected, and the few rows the
// trade tests need: clients, documents, lines.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "data/TdmParceLink.h"
#include "support/Installed.h"

namespace tradetest {

using Values = std::map<std::string, std::string>;

// Appends and posts a row of `t` (opened if needed); float fields take the
// text as a number.
void addRow(store::Table& t, const Values& values);

class TradeFixture {
 public:
  explicit TradeFixture(bool sales = true, testsupport::Installed::Options options = {});
  data::TdmParceLink& dm() { return inst.dm(); }
  data::ScriptedPrompt& prompt() { return inst.prompt; }

  void addClient(const Values& values) { addRow(dm().tblClient, values); }
  // A header with these values, left current; returns its I_NO.
  std::string addDocument(const Values& values);
  // A line of the current header.
  void addLine(const Values& values) { addRow(dm().tblTransSub, values); }
  // Every stored value of every row of a table file, for before/after checks.
  std::string dump(const std::string& tableFile);
  // The rows of a table file of the database folder, in insertion order.
  std::vector<Values> rows(const std::string& tableFile);

  testsupport::Installed inst;
};

}  // namespace tradetest
