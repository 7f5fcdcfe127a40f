/*
 * Builds one parameterised INSERT for the table the file holds, from the map's quoted field names.
 * It then binds the values in the same map order, binding an empty string as NULL; for example
 * {A:"x", B:""} binds "x" and then NULL.
 */
#include "support/RawRows.h"

#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace testsupport {

void insertRaw(const std::filesystem::path& file, const std::map<std::string, std::string>& row) {
  auto c = store::Connection::open(file, file.stem().string());
  std::string names, marks;
  for (const auto& [name, value] : row) {
    names += (names.empty() ? "" : ", ") + store::quoteIdent(name);
    marks += marks.empty() ? "?" : ", ?";
  }
  auto st = c->prepare("INSERT INTO " + store::quoteIdent(store::tableInFile(*c)) + " (" + names + ") VALUES (" +
                       marks + ")");
  int i = 1;
  for (const auto& [name, value] : row) st.bind(i++, value.empty() ? store::Value() : store::Value(value));
  st.step();
}

}  // namespace testsupport
