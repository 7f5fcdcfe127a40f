/*
 * Checks whether a record was queued or sent before, and builds the question to ask the user when
 * it was. The out-box file is checked first, for a row of the same table and number that has no
 * send flag yet. If there is none, the send log is checked for the record's latest "SndMail"
 * entry, and its stamp is shown as a readable date. The out-box work sits in its own block, so its
 * connection and statement go out of scope before the log file is opened. confirmSendAgain asks
 * the question through the data module's prompt.
 */
#include "trade/SendHistory.h"

#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace trade {

namespace {

// Resolves the file name under the data directory and opens a connection on it, tagged with the
// label.
std::shared_ptr<store::Connection> openTable(const std::string& dataDir, const char* file, const char* label) {
  return store::Connection::open(store::resolveFile(dataDir, file), label);
}

// "20261213_14:02:09_ADM" as "2026-12-13 14:02"; a stamp of another shape
// is shown as it is.
std::string stampDate(const std::string& stamp) {
  // The length of at least 14 covers substr(9, 5), since 9 + 5 = 14.
  if (stamp.size() < 14 || stamp[8] != '_') return stamp;
  return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " + stamp.substr(9, 5);
}

}  // namespace

std::optional<std::string> sendAgainQuestion(const std::string& dataDir, const std::string& table,
                                             const std::string& number) {
  {
    auto c = openTable(dataDir, "OutBox.DAT", "OutBox");
    // coalesce treats a NULL SendFlag and an empty one alike, so both count as still waiting.
    // LIMIT 1 is enough because only whether a row exists matters.
    auto st = c->prepare("SELECT 1 FROM " + store::quoteIdent(store::tableInFile(*c)) +
                         " WHERE \"Table\" = ? AND I_No = ? AND coalesce(SendFlag, '') = ''"
                         " LIMIT 1");
    st.bind(1, store::Value(table));
    st.bind(2, store::Value(number));
    // A waiting out-box row takes precedence, so the log is not read in that case.
    if (st.step()) return "I_No = " + number + " is already waiting in the OutBox; send again?";
  }
  auto c = openTable(dataDir, "LSndRec.DAT", "LSndRec");
  // This query filters on the number only, not the table. rowid DESC takes the most recently
  // inserted SndMail row.
  auto st = c->prepare("SELECT LOGNOTE FROM " + store::quoteIdent(store::tableInFile(*c)) +
                       " WHERE I_NO = ? AND Action = 'SndMail' ORDER BY rowid DESC LIMIT 1");
  st.bind(1, store::Value(number));
  if (st.step())
    return "I_No = " + number + " was already sent on " + stampDate(std::string(st.columnText(0))) +
           "; send again?";
  return std::nullopt;
}

bool confirmSendAgain(data::TdmParceLink& dm, const std::string& table, const std::string& number) {
  auto question = sendAgainQuestion(dm.DataDir, table, number);
  // With no question the answer is true and nothing is asked; otherwise the user's Yes or No
  // decides.
  return !question || dm.prompt().askYesNo(*question);
}

}  // namespace trade
