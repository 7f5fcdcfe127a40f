/*
 * Records what a receive learnt of a signed or encrypted mail in its own table file, attached to
 * the in-box connection under the alias "trust". The constructor finds or creates the file and
 * attaches it through attachTableFile, keeping the quoted table name. write then inserts one row
 * per in-box row, and the destructor detaches the file again. Every value is bound as text, cut to
 * its schema field's width, with an empty string bound as null.
 */
#include "InBoxTrust.h"

#include <utility>
#include <vector>

#include "Ledger.h"
#include "SmimeOpen.h"
#include "data/Schema.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableDef.h"
#include "store/TableFile.h"

namespace mailbox {

InBoxTrust::InBoxTrust(store::Connection& inboxConnection, const std::filesystem::path& inboxFile)
    : conn_(inboxConnection),
      table_(attachTableFile(conn_, inboxFile.parent_path(), data::schema::inBoxTrust(), "trust")) {}

// Errors from DETACH are swallowed so the destructor never throws.
InBoxTrust::~InBoxTrust() {
  try {
    conn_.exec("DETACH DATABASE trust");
  } catch (...) {
  }
}

void InBoxTrust::write(std::int64_t inRow, const std::string& inStamp, const std::string& fmAddr,
                       const std::string& messageId, const TrustFacts& facts) {
  // Booleans are stored as the text "1" or "0", never empty, so they are never bound as null.
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  const std::vector<std::pair<const char*, std::string>> values = {
      {"InRow", std::to_string(inRow)},
      {"InStamp", inStamp},
      {"FmAddr", fmAddr},
      {"MessageId", messageId},
      {"Signed", flag(facts.signedBy)},
      {"Encrypted", flag(facts.encrypted)},
      {"Problem", facts.problem},
      {"Signer", facts.signer},
      {"Fingerprint", facts.fingerprint},
      {"Mic", facts.mic},
      {"ReceiptTo", facts.receiptTo},
      {"ReceiptSigned", flag(facts.receiptSigned)},
  };
  // Column names and "?" marks are built from the same list, so placeholder i always binds the
  // i-th name: twelve entries give twelve names and twelve marks.
  std::string names, marks;
  for (const auto& [name, value] : values) {
    names += std::string(names.empty() ? "" : ", ") + name;
    marks += marks.empty() ? "?" : ", ?";
  }
  auto st = conn_.prepare("INSERT OR REPLACE INTO " + table_ + " (" + names + ") VALUES (" + marks + ")");
  const auto& def = data::schema::inBoxTrust();
  int i = 0;
  for (const auto& [name, value] : values) {
    ++i;
    // As the table engine stores text: cut to the field's width, "" as null.
    int width = 0;
    // A name with no matching schema field leaves width at 0, and its value is then bound uncut.
    for (const auto& f : def.fields)
      if (store::sameName(f.name, name)) width = f.width;
    const std::string text = width > 0 ? store::cutToWidth(value, width) : value;
    st.bind(i, text.empty() ? store::Value() : store::Value(text));
  }
  st.step();
}

}  // namespace mailbox
