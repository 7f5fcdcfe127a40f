// A parameterised SQL query over one table file whose rows can be edited and
// posted back, e.g. "select * from clieitem where I_Code=:Code order by I_ItemNo".
//
// The form understood is `select * from TABLE [where CONDITION] [order by
// FIELD [asc|desc], ...]`; the condition is SQL on the table's fields and may
// use :name parameters, which are always bound, never pasted into the text.
#pragma once

#include "store/Table.h"

namespace store {

class Query : public Table {
 public:
  explicit Query(std::string componentName = {}) : Table(std::move(componentName)) {}
  // Sets the statement (while closed). Throws store::Error for a form it does not take.
  void setSql(const std::string& sql);
  const std::string& sql() const { return sql_; }

 private:
  std::string sql_;
};

}  // namespace store
