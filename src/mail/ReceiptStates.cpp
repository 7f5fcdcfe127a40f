/*
 * Works out what became of each sent mail's receipt from two tables. First the receipt table is
 * read whole into a map by message id. Then the sent-mail rows with a non-empty Sent stamp are
 * walked in rowid order. Each row takes the written state if there is one; otherwise it is waiting
 * or not confirmed by its age when a receipt was asked, else not asked. ReceiptIndex keys those
 * states by sent stamp, address and document, and stateOf rebuilds the same key to find one.
 */
#include "mail/ReceiptStates.h"

#include <iterator>
#include <map>

#include "data/Schema.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace fs = std::filesystem;

namespace mail {

namespace {

// One receipt-table row; only a non-empty state is taken as written, while an empty one falls back
// to the asked flag.
struct Written {
  bool asked = false;
  std::string state, stateDate, note;
  bool receiptSigned = false;
};

std::shared_ptr<store::Connection> tableOf(const fs::path& dataDir, const store::TableDef& def) {
  return store::Connection::open(store::ensureTableFile(dataDir, def), def.tableName());
}

// A repeated MessageId overwrites the earlier row, so the last one read wins; the two flags are
// true only for the exact text "1".
std::map<std::string, Written> writtenReceipts(const fs::path& dataDir) {
  auto c = tableOf(dataDir, data::schema::sentReceipts());
  auto st = c->prepare("SELECT MessageId, Asked, State, StateDate, Note, ReceiptSigned FROM " +
                       store::quoteIdent(store::tableInFile(*c)));
  std::map<std::string, Written> out;
  while (st.step())
    out[st.column(0).toString()] = {st.column(1).toString() == "1", st.column(2).toString(), st.column(3).toString(),
                                    st.column(4).toString(), st.column(5).toString() == "1"};
  return out;
}

// Worst first: what the index shows when two sent mails share a key.
int severity(const std::string& state) {
  static const char* const order[] = {kReceiptMismatch, kReceiptNotConfirmed, kReceiptRefused,
                                      kReceiptWaiting,  kReceiptConfirmed,    kReceiptNotAsked};
  for (int i = 0; i < int(std::size(order)); ++i)
    if (state == order[i]) return i;
  return 0;  // a state this program does not know: better looked at than hidden
}

// The values as the sent-mail list holds them: cut to its widths, so that an
// out-box row with a longer address still finds its entry.
std::string indexKey(const std::string& sent, const std::string& toAddr, const std::string& type,
                     const std::string& table, const std::string& iNo, const std::string& mail) {
  const auto& def = data::schema::sentMails();
  const std::pair<const char*, const std::string*> parts[] = {{"Sent", &sent},   {"ToAddr", &toAddr}, {"Type", &type},
                                                              {"Table", &table}, {"I_No", &iNo},      {"Mail", &mail}};
  std::string key;
  // The 0x1f separator keeps fields apart, so "ab"+"c" and "a"+"bc" give different keys.
  for (const auto& [name, value] : parts) key += store::cutToWidth(*value, def.field(name)->width) + '\x1f';
  return key;
}

}  // namespace

bool SentReceipt::alarming() const { return state == kReceiptMismatch || state == kReceiptNotConfirmed; }
bool SentReceipt::open() const { return alarming() || state == kReceiptWaiting; }

std::time_t stampTime(const std::string& stamp) {
  // yyyymmdd_hh:nn:ss
  static const char pattern[] = "dddddddd_dd:dd:dd";
  // That gives 17 characters; anything after them, such as a trailing "_…" part, is not checked.
  const size_t n = sizeof pattern - 1;
  if (stamp.size() < n) return -1;
  for (size_t i = 0; i < n; ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    if (pattern[i] == 'd' ? !digit : stamp[i] != pattern[i]) return -1;
  }
  auto num = [&](size_t at, size_t len) { return std::stoi(stamp.substr(at, len)); };
  std::tm tm{};
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(4, 2) - 1;
  tm.tm_mday = num(6, 2);
  tm.tm_hour = num(9, 2);
  tm.tm_min = num(12, 2);
  tm.tm_sec = num(15, 2);
  tm.tm_isdst = -1;
  // Day 31 passes for any month and mktime rolls it over, so April 31 becomes May 1; a seconds
  // value of 60 is let through.
  if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
    return -1;
  return std::mktime(&tm);
}

std::vector<SentReceipt> sentReceipts(const fs::path& dataDir, int receiptHours, std::time_t now) {
  const auto written = writtenReceipts(dataDir);
  auto c = tableOf(dataDir, data::schema::sentMails());
  auto st = c->prepare("SELECT MessageId, Type, \"Table\", I_No, Mail, ToAddr, Sent FROM " +
                       store::quoteIdent(store::tableInFile(*c)) + " WHERE Sent IS NOT NULL AND Sent <> '' ORDER BY rowid");
  std::vector<SentReceipt> out;
  while (st.step()) {
    SentReceipt r;
    r.messageId = st.column(0).toString();
    r.type = st.column(1).toString();
    r.table = st.column(2).toString();
    r.iNo = st.column(3).toString();
    r.mail = st.column(4).toString();
    r.toAddr = st.column(5).toString();
    r.sent = st.column(6).toString();
    auto w = written.find(r.messageId);
    // A written state wins even when the mail asked for a receipt, so a confirmation never turns
    // back into waiting.
    if (w != written.end() && !w->second.state.empty()) {
      r.state = w->second.state;
      r.stateDate = w->second.stateDate;
      r.note = w->second.note;
      r.receiptSigned = w->second.receiptSigned;
    } else if (w != written.end() && w->second.asked) {
      const std::time_t sent = stampTime(r.sent);
      // With 24 hours, a mail sent at 10:00:00 is still waiting at 09:59:59 the next day (86399 s)
      // and not confirmed from 10:00:00 (86400 s).
      const bool due = sent < 0 || now - sent >= std::time_t(receiptHours) * 3600;
      r.state = due ? kReceiptNotConfirmed : kReceiptWaiting;
    } else {
      r.state = kReceiptNotAsked;
    }
    out.push_back(std::move(r));
  }
  return out;
}

ReceiptIndex::ReceiptIndex(const std::vector<SentReceipt>& receipts) {
  for (const auto& r : receipts) {
    if (r.alarming()) ++alarming_;
    if (r.state == kReceiptWaiting) ++waiting_;
    // The counts include every row, even rows that share a key with an earlier one.
    auto [it, fresh] = states_.emplace(indexKey(r.sent, r.toAddr, r.type, r.table, r.iNo, r.mail), r.state);
    // A lower severity index is worse: waiting (3) meeting mismatch (0) becomes mismatch, while a
    // tie keeps the first.
    if (!fresh && severity(r.state) < severity(it->second)) it->second = r.state;
  }
}

std::string ReceiptIndex::stateOf(const std::string& sent, const std::string& toAddr, const std::string& type,
                                  const std::string& table, const std::string& iNo, const std::string& mail) const {
  auto it = states_.find(indexKey(sent, toAddr, type, table, iNo, mail));
  return it == states_.end() ? std::string() : it->second;
}

}  // namespace mail
