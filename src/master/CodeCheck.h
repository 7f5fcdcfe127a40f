// The client code and the item number are how documents find their client
// and item: a second "B01" is filled from the first. Their indexes allow
// such rows, so the windows ask before posting one instead of refusing it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/TdmParceLink.h"
#include "store/Table.h"

namespace master {

// The question before posting `t`'s current row when its `field` (what the
// user calls `what`: "Client code", "Item number") is empty or held by
// another row of the file; nullopt when the value is new, or unchanged on an
// existing row (a row that was a duplicate before is not asked about again).
std::optional<std::string> codeQuestion(const store::Table& t, const std::string& field, const std::string& what);

// One line for each client code and item number that more than one row of
// Client.DAT or Citem.DAT in `dataDir` holds, and for the rows without one,
// in code order: what `parcelink-cli check` lists.
std::vector<std::string> duplicateCodes(const std::string& dataDir);

// While it lives, every post of `t` asks codeQuestion first (Yes/No) and a
// No cancels the post silently, the row staying in edit. The handler `t` had
// runs after the question and is put back at the end.
class AskBeforeDuplicateCode {
 public:
  AskBeforeDuplicateCode(data::TdmParceLink& dm, store::Table& t, std::string field, std::string what);
  ~AskBeforeDuplicateCode();
  AskBeforeDuplicateCode(const AskBeforeDuplicateCode&) = delete;
  AskBeforeDuplicateCode& operator=(const AskBeforeDuplicateCode&) = delete;

 private:
  store::Table& table_;
  store::Table::Handler previous_;
};

}  // namespace master
