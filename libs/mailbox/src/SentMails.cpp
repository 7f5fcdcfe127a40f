/*
 * Keeps the Message-ID chosen for each waiting out-box row in a table beside the out-box file,
 * linked to the row by a key from keyOf. idsFor runs first, in one transaction: it reuses the ID
 * of each entry whose key still waits, unlinks the entries whose key does not, and inserts a new
 * ID for each remaining row. sent later stores the stamp of the rows that went and clears their
 * link, so their keys never match again.
 */
#include "SentMails.h"

#include <set>

#include "data/Schema.h"
#include "data/Stamp.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace mailbox {

namespace {

// An entry is kept beside the out-box, whatever folder that is in.
std::filesystem::path tableBeside(const std::filesystem::path& outBoxFile) {
  return store::ensureTableFile(outBoxFile.parent_path(), data::schema::sentMails());
}

std::string field(const SentMails::Fields& row, const char* name) {
  auto it = row.find(name);
  return it == row.end() ? std::string() : it->second;
}

}  // namespace

SentMails::SentMails(const std::filesystem::path& outBoxFile)
    : conn_(store::Connection::open(tableBeside(outBoxFile), "OutBoxSent")),
      table_(store::quoteIdent(store::tableInFile(*conn_))) {}

SentMails::~SentMails() = default;

// For rowid 7 with OutDate "d" and OutTime "t", the key is "7:d t", then one line each for Type,
// Table, I_No, Mail and ToAddr; a missing field adds an empty line.
std::string SentMails::keyOf(std::int64_t rowid, const Fields& row) {
  // A row that leaves the out-box frees its id for the next one written; the
  // moment a row was written and what it carries to whom tell them apart.
  std::string key = std::to_string(rowid) + ":" + field(row, "OutDate") + " " + field(row, "OutTime");
  for (const char* name : {"Type", "Table", "I_No", "Mail", "ToAddr"}) key += "\n" + field(row, name);
  return key;
}

std::map<std::string, std::string> SentMails::idsFor(const std::map<std::string, const Fields*>& waiting,
                                                     const std::function<std::string()>& newId) {
  std::map<std::string, std::string> ids;
  store::Transaction tx(*conn_);
  std::set<std::string> unclaimed;
  {
    auto st = conn_->prepare("SELECT OutKey, MessageId FROM " + table_ + " WHERE OutKey IS NOT NULL");
    while (st.step()) {
      const std::string key = st.column(0).toString();
      if (waiting.count(key))
        ids[key] = st.column(1).toString();
      else
        unclaimed.insert(key);
    }
  }
  // The entry and its Message-ID stay; with OutKey null the SELECT above skips it, so an equal key
  // written later gets a new ID.
  for (const auto& key : unclaimed) {
    auto st = conn_->prepare("UPDATE " + table_ + " SET OutKey = NULL WHERE OutKey = ?");
    st.bind(1, key);
    st.step();
  }
  // Every entry inserted by this call gets the same Chosen stamp.
  const std::string now = data::makeStamp("");
  for (const auto& [key, row] : waiting) {
    if (ids.count(key)) continue;
    const std::string id = newId();
    auto st = conn_->prepare("INSERT INTO " + table_ +
                             " (MessageId, OutKey, Type, \"Table\", I_No, Mail, ToAddr, Chosen)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    const auto& def = data::schema::sentMails();
    st.bind(1, id);
    st.bind(2, key);
    int i = 3;
    for (const char* name : {"Type", "Table", "I_No", "Mail", "ToAddr"})
      st.bind(i++, store::cutToWidth(field(*row, name), def.field(name)->width));
    st.bind(i, now);
    st.step();
    ids[key] = id;
  }
  // The IDs are returned only after the commit, so each ID handed out is already stored.
  tx.commit();
  return ids;
}

void SentMails::sent(const std::vector<std::pair<std::string, std::string>>& keysAndStamps) {
  if (keysAndStamps.empty()) return;
  store::Transaction tx(*conn_);
  for (const auto& [key, stamp] : keysAndStamps) {
    auto st = conn_->prepare("UPDATE " + table_ + " SET OutKey = NULL, Sent = ? WHERE OutKey = ?");
    st.bind(1, stamp);
    st.bind(2, key);
    st.step();
  }
  tx.commit();
}

}  // namespace mailbox
