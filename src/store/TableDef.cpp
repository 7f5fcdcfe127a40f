/*
 * Derives the SQL table name from the file name and finds a field by name, returning nullptr when
 * none matches.
 */
#include "store/TableDef.h"

#include "store/Names.h"

namespace store {

std::string TableDef::tableName() const {
  auto dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

const FieldDef* TableDef::field(const std::string& name) const {
  for (const auto& f : fields)
    if (sameName(f.name, name)) return &f;
  return nullptr;
}

}  // namespace store
