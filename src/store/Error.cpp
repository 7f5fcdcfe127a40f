/*
 * Builds the text of a store::Error from its message and the table and field it concerns.
 */
#include "store/Error.h"

namespace store {

static std::string compose(const std::string& table, const std::string& field,
                           const std::string& message) {
  std::string where;
  if (!table.empty()) where = "table " + table;
  if (!field.empty()) where += (where.empty() ? "field " : ", field ") + field;
  // Example: "Too long" with table "Hosts" and field "Code" gives "Too long (table Hosts, field
  // Code)"; with neither, the message stands alone.
  return where.empty() ? message : message + " (" + where + ")";
}

Error::Error(std::string table, std::string field, const std::string& message, Cause cause)
    : std::runtime_error(compose(table, field, message)),
      table_(std::move(table)),
      field_(std::move(field)),
      cause_(cause) {}

}  // namespace store
