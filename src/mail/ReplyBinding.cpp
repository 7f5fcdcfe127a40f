/*
 * Decides which of our records an incoming answer row names and whether its sender may change it.
 * answeredAliases turns the row's type and mail kind into candidate aliases, bind looks up I_NO in
 * each attached one in order, then checks the sender's address and the row's codes against that
 * record. checkBackedUpAnswer runs the same binding against the one backup alias, which the caller
 * attaches per file named by backedUpTables. ClientAddresses is loaded once from Client.DAT and
 * keyed by trimmed code.
 */
#include "mail/ReplyBinding.h"

#include "store/Names.h"
#include "store/Table.h"

namespace mail {

namespace {


// Casting to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string lowered(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string text(Batch& batch, const std::string& alias, std::int64_t rowid, const char* field) {
  auto v = batch.get(alias, rowid, field);
  // A missing field reads as empty, so it matches only an empty code.
  return v ? trimmed(v->toString()) : std::string();
}

// The table an automatic reply note names: a document header or the
// registered mails. Anything else a sender names (Client, MailServer, a line
// table, a path) finds no record.
std::optional<std::string> notedTable(const std::string& table) {
  std::string base = table;
  // Drops a trailing .DAT in any case, so "cquo.dat" and "CQuo" both map to sales; the size test
  // keeps a bare ".DAT" from becoming empty.
  if (base.size() > 4 && store::sameName(base.substr(base.size() - 4), ".DAT")) base.resize(base.size() - 4);
  if (store::sameName(base, "CQuo")) return kSalesAlias;
  if (store::sameName(base, "COrd")) return kPurchaseAlias;
  if (store::sameName(base, "MailRegu")) return kReguAlias;
  return std::nullopt;
}

}  // namespace

std::string trimmed(const std::string& s) {
  // Every byte up to and including space counts as blank, tabs and newlines too; an all-blank
  // string returns empty.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

ClientAddresses::ClientAddresses(const std::string& dataDir) {
  store::Table clients("Client");
  clients.setDatabaseFolder(dataDir);
  clients.setTableName("Client.DAT");
  clients.open();
  for (clients.first(); !clients.eof(); clients.next()) {
    // operator[] makes an entry even for a client with no address, so hasClient is then true while
    // of finds nothing; rows sharing a code pool their addresses.
    auto& list = byCode_[trimmed(clients.asString("I_CODE"))];
    if (auto a = trimmed(clients.asString("U_EMAIL")); !a.empty()) list.push_back(a);
  }
}

bool ClientAddresses::anyClient(const std::string& address) const {
  const std::string want = lowered(trimmed(address));
  if (want.empty()) return false;
  // Compares against every stored address of every client, both sides lowercased and trimmed.
  for (const auto& [code, list] : byCode_)
    for (const auto& a : list)
      if (lowered(a) == want) return true;
  return false;
}

bool ClientAddresses::hasClient(const std::string& code) const { return byCode_.count(trimmed(code)) > 0; }

std::optional<std::string> ClientAddresses::of(const std::string& code, const std::string& address) const {
  const std::string want = lowered(trimmed(address));
  auto it = byCode_.find(trimmed(code));
  if (want.empty() || it == byCode_.end()) return std::nullopt;
  for (const auto& a : it->second)
    if (lowered(a) == want) return a;
  return std::nullopt;
}

namespace {

// The working tables an answer may name, by alias; none when it is no answer.
std::vector<std::string> answeredAliases(const Answer& row) {
  const bool regu = row.type == "ReguMail";
  // An automatic reply note is judged by its Table whatever its type; ReguMail rows other than New
  // answer registered mails; other types only when Mail is Reply, sales tried before purchase.
  if (row.mail == "AutRpy") {
    if (auto alias = notedTable(row.table)) return {*alias};
    return {};
  }
  if (regu && row.mail != "New") return {kReguAlias};
  if (!regu && row.mail == "Reply") return {kSalesAlias, kPurchaseAlias};
  return {};
}

// The record among `aliases` that the row names, and whether its sender may
// change it.
AnswerCheck bind(Batch& batch, const ClientAddresses& clients, const Answer& row,
                 const std::vector<std::string>& aliases) {
  AnswerCheck check;
  // Starts as Missing, so finding nothing, including when no alias is attached, reports the number
  // unknown.
  check.kind = AnswerCheck::Kind::Missing;
  check.why = "No document of ours has I_No = " + row.iNo;
  for (const auto& alias : aliases) {
    if (!batch.attached(alias)) continue;
    if (auto found = batch.find(alias, "I_NO", store::Value(row.iNo))) {
      check.kind = AnswerCheck::Kind::Bound;
      check.alias = alias;
      check.rowid = *found;
      // First hit wins: a number in both sales and purchase binds to the sales record.
      break;
    }
  }
  if (check.kind != AnswerCheck::Kind::Bound) return check;

  // The record's own codes, which the row's codes must equal below; the client code also picks
  // which address rule applies.
  const std::string code = text(batch, check.alias, check.rowid, "I_CODE");
  const std::string uCode = text(batch, check.alias, check.rowid, "U_CODE");
  // A record made for a code that no client has yet answers to the address
  // it was sent to.
  bool fromClient = clients.hasClient(code)
                        ? clients.of(code, row.fmAddr).has_value()
                        : !row.fmAddr.empty() &&
                              lowered(trimmed(row.fmAddr)) == lowered(text(batch, check.alias, check.rowid, "U_EMAIL"));
  // Both notes passed in fit MailNote's 24 characters: 23 and 20.
  auto forged = [&](const char* note, const std::string& why) {
    check.kind = AnswerCheck::Kind::Forged;
    check.note = note;
    check.why = why;
    return check;
  };
  if (!fromClient)
    return forged("Refused: not the client",
                  "The mail from " + trimmed(row.fmAddr).substr(0, 60) + " answers " + row.iNo +
                      ", which belongs to client " + code + "; only that client's address may answer it");
  // Checked only after the address passes, so a foreign sender is always reported as not the
  // client.
  if (trimmed(row.iCode) != code || trimmed(row.uCode) != uCode)
    return forged("Refused: other codes", "The mail answers " + row.iNo + " with the codes " +
                                              trimmed(row.iCode).substr(0, 20) + "/" +
                                              trimmed(row.uCode).substr(0, 20) + ", not its own " + code + "/" +
                                              uCode);
  return check;
}

}  // namespace

AnswerCheck checkAnswer(Batch& batch, const ClientAddresses& clients, const Answer& row) {
  const auto aliases = answeredAliases(row);
  // A row that is no answer gets Kind::None.
  if (aliases.empty()) return {};
  return bind(batch, clients, row, aliases);
}

std::vector<std::string> backedUpTables(const Answer& row) {
  std::vector<std::string> files;
  for (const auto& alias : answeredAliases(row))
    files.push_back(alias == kSalesAlias ? "CQuo.DAT" : alias == kPurchaseAlias ? "COrd.DAT" : "MailRegu.DAT");
  return files;
}

AnswerCheck checkBackedUpAnswer(Batch& batch, const ClientAddresses& clients, const Answer& row) {
  if (backedUpTables(row).empty()) return {};
  // The row's kind only decides whether to search; which backup file sits under the alias is the
  // caller's choice.
  return bind(batch, clients, row, {kBackupAlias});
}

}  // namespace mail
