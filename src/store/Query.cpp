/*
 * Parses a restricted SELECT into the inherited Table settings: the table name becomes NAME.DAT,
 * the WHERE text becomes the filter, and the ORDER BY list becomes the order fields.
 */
#include "store/Query.h"

#include <regex>

#include "store/Error.h"

namespace store {

void Query::setSql(const std::string& sql) {
  if (active()) throw Error(label(), "", "Cannot change the SQL of an open query");
  // A quoted table name needs quotes on both sides (the \1 backreference); the lazy where group
  // stops before a trailing order by instead of swallowing it.
  static const std::regex form(
      R"re(^\s*select\s+\*\s+from\s+("?)(\w+)\1(?:\s+where\s+([\s\S]*?))?(?:\s+order\s+by\s+([\w\s,"]+?))?\s*;?\s*$)re",
      std::regex::icase);
  std::smatch m;
  if (!std::regex_match(sql, m, form)) throw Error(componentName(), "", "Query form not supported: " + sql);
  sql_ = sql;
  setTableName(m[2].str() + ".DAT");
  setFilter(m[3].str());
  // The filter is switched on only when a where clause was present, so a query without one shows
  // every row.
  setFiltered(m[3].matched);
  std::vector<std::pair<std::string, bool>> order;
  static const std::regex item(R"re(\s*"?(\w+)"?(?:\s+(asc|desc))?\s*(?:,|$))re", std::regex::icase);
  std::string list = m[4].str();
  for (std::sregex_iterator it(list.begin(), list.end(), item), end; it != end; ++it) {
    std::string dir = (*it)[2].str();
    // A direction starting with d means descending and a missing one ascending: "A desc, B" gives
    // {(A, true), (B, false)}.
    order.emplace_back((*it)[1].str(), !dir.empty() && (dir[0] == 'd' || dir[0] == 'D'));
  }
  setOrderFields(std::move(order));
}

}  // namespace store
