// Rows written straight into a table file, for setting benchmarks up (not
// measured). The caller holds a store::Transaction on `c` around many rows.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace bench {

struct Writer {
  explicit Writer(const std::filesystem::path& file)
      : c(store::Connection::open(file, file.stem().string())), table(store::quoteIdent(store::tableInFile(*c))) {}
  void insert(const std::vector<std::pair<std::string, store::Value>>& fields) {
    std::string cols, marks;
    for (auto& [k, v] : fields) {
      cols += (cols.empty() ? "" : ",") + store::quoteIdent(k);
      marks += marks.empty() ? "?" : ",?";
    }
    auto st = c->prepare("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")");
    for (size_t i = 0; i < fields.size(); ++i) st.bind(int(i) + 1, fields[i].second);
    st.step();
  }
  std::shared_ptr<store::Connection> c;
  std::string table;
};

}  // namespace bench
