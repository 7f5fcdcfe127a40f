/*
 * Checks client codes and item numbers against the table's own file through a separate connection,
 * so the answer comes from what is stored and not from the table object's buffer. codeQuestion
 * decides for one post, duplicateCodes scans whole files, and AskBeforeDuplicateCode hooks
 * codeQuestion into a table's beforePost.
 */
#include "master/CodeCheck.h"

#include "store/Connection.h"
#include "store/Error.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace master {

namespace {

// Only spaces and tabs count as blank; an empty string is blank too.
bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

std::optional<std::string> codeQuestion(const store::Table& t, const std::string& field, const std::string& what) {
  const std::string value = t.asString(field);
  const bool inserting = t.state() == store::State::Insert;
  auto c = store::Connection::open(store::resolveFile(t.databaseFolder(), t.tableName()), t.tableName());
  const std::string table = store::quoteIdent(store::tableInFile(*c));
  const std::string column = store::quoteIdent(field);
  // An edited row whose stored value equals the current one passes without a question, even when
  // another row holds the same value, so an old duplicate is not asked about on every save.
  if (!inserting) {
    auto stored = c->prepare("SELECT coalesce(" + column + ", '') FROM " + table + " WHERE rowid = ?");
    stored.bind(1, store::Value(t.currentRowid()));
    if (stored.step() && std::string(stored.columnText(0)) == value) return std::nullopt;
  }
  if (blank(value)) return what + " is empty; save anyway?";
  // The match is exact and untrimmed: " B01" and "B01" differ here, although duplicateCodes groups
  // them together.
  auto others = c->prepare("SELECT count(*) FROM " + table + " WHERE " + column + " = ? AND rowid <> ?");
  others.bind(1, store::Value(value));
  // An inserting row has no stored rowid of its own, so 0 is bound and every row with another
  // rowid is counted.
  others.bind(2, store::Value(inserting ? std::int64_t(0) : t.currentRowid()));
  others.step();
  if (others.columnInteger(0) == 0) return std::nullopt;
  return what + " " + value + " exists already; save anyway?";
}

std::vector<std::string> duplicateCodes(const std::string& dataDir) {
  std::vector<std::string> lines;
  for (auto [file, field] : {std::pair{"Client.DAT", "I_CODE"}, std::pair{"Citem.DAT", "I_ItemNo"}}) {
    auto c = store::Connection::open(store::resolveFile(dataDir, file), file);
    const std::string code = "trim(coalesce(" + store::quoteIdent(field) + ", ''))";
    auto st = c->prepare("SELECT " + code + ", count(*) FROM " + store::quoteIdent(store::tableInFile(*c)) +
                         " GROUP BY " + code + " HAVING count(*) > 1 OR " + code + " = '' ORDER BY 1");
    while (st.step()) {
      const std::string value(st.columnText(0));
      const auto rows = std::to_string(st.columnInteger(1));
      lines.push_back(std::string(file) + ": " +
                      (value.empty() ? rows + " row(s) without " + field
                                     : std::string(field) + " \"" + value + "\" is held by " + rows + " rows"));
    }
  }
  return lines;
}

AskBeforeDuplicateCode::AskBeforeDuplicateCode(data::TdmParceLink& dm, store::Table& t, std::string field,
                                               std::string what)
    : table_(t), previous_(t.beforePost) {
  // The handler holds copies of the earlier handler and the names, not this object. A No throws
  // store::Abort before the earlier handler runs.
  t.beforePost = [&dm, field = std::move(field), what = std::move(what), previous = previous_](store::Table& row) {
    if (auto question = codeQuestion(row, field, what); question && !dm.prompt().askYesNo(*question))
      throw store::Abort();
    if (previous) previous(row);
  };
}

// Puts back the handler the table had when this object was made, dropping any handler set since
// then.
AskBeforeDuplicateCode::~AskBeforeDuplicateCode() { table_.beforePost = previous_; }

}  // namespace master
