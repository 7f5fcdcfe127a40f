/*
 * Records what each send attempt carried, keyed by message id, all in one transaction. For each
 * attempt, record reads the row's stored Mic. When a row exists, withLine appends the new MIC line
 * and keeps only the latest kMicLinesKept lines, and the row is updated. Otherwise a new row is
 * inserted. The flags are stored as "1" or an empty string.
 */
#include "SentReceipts.h"

#include "data/Schema.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace mailbox {

namespace {

// Splits on '\n' and skips empty pieces, so "a\n\nb" counts as two lines. It then appends `line`
// and joins the last kMicLinesKept lines. Example: 50 stored lines plus one gives 51, so the loop
// starts at index 1 and the oldest line is dropped.
std::string withLine(const std::string& lines, const std::string& line) {
  std::vector<std::string> kept;
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    if (end > start) kept.push_back(lines.substr(start, end - start));
    start = end + 1;
  }
  kept.push_back(line);
  std::string out;
  for (size_t i = kept.size() > kMicLinesKept ? kept.size() - kMicLinesKept : 0; i < kept.size(); ++i)
    out += (out.empty() ? "" : "\n") + kept[i];
  return out;
}

std::string flag(bool on) { return on ? "1" : ""; }

}  // namespace

SentReceipts::SentReceipts(const std::filesystem::path& outBoxFile)
    : conn_(store::Connection::open(store::ensureTableFile(outBoxFile.parent_path(), data::schema::sentReceipts()),
                                    "OutBoxReceipt")),
      table_(store::quoteIdent(store::tableInFile(*conn_))) {}

SentReceipts::~SentReceipts() = default;

void SentReceipts::record(const std::vector<Attempt>& attempts) {
  if (attempts.empty()) return;
  store::Transaction tx(*conn_);
  for (const auto& a : attempts) {
    // A new row starts with just this attempt's MIC.
    std::string mic = a.mic;
    bool known = false;
    {
      auto st = conn_->prepare("SELECT Mic FROM " + table_ + " WHERE MessageId = ?");
      st.bind(1, a.messageId);
      if (st.step()) {
        known = true;
        mic = withLine(st.column(0).toString(), a.mic);
      }
    }
    // Both statements list their columns in the same order with MessageId last, so one set of
    // binds serves either.
    auto st = conn_->prepare(known ? "UPDATE " + table_ + " SET Mic = ?, Asked = ?, Signed = ?, Encrypted = ? WHERE MessageId = ?"
                                   : "INSERT INTO " + table_ + " (Mic, Asked, Signed, Encrypted, MessageId) VALUES (?, ?, ?, ?, ?)");
    st.bind(1, mic);
    st.bind(2, flag(a.asked));
    st.bind(3, flag(a.isSigned));
    st.bind(4, flag(a.encrypted));
    st.bind(5, a.messageId);
    st.step();
  }
  // A throw before this point leaves none of the attempts committed.
  tx.commit();
}

}  // namespace mailbox
