#include "Send.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include <vmime/vmime.hpp>
#include <vmime/net/smtp/SMTPConnection.hpp>
#include <vmime/net/smtp/SMTPExceptions.hpp>
#include <vmime/net/smtp/SMTPTransport.hpp>
#include <vmime/security/sasl/defaultSASLAuthenticator.hpp>

#include "Headers.h"
#include "Options.h"
#include "ReceiptReport.h"
#include "SentMails.h"
#include "SentMarks.h"
#include "SentReceipts.h"
#include "Session.h"
#include "SmimeSign.h"
#include "Text.h"
#include "data/Schema.h"
#include "data/Stamp.h"
#include "store/Names.h"
#include "store/Table.h"
#include "store/TableFile.h"
#include "trust/Pins.h"

namespace mailbox {

namespace fs = std::filesystem;

namespace {

const char* const kRowFields[] = {"OutDate", "OutTime", "MailFrom", "FmAddr", "Title",  "Lines",  "MailTo",
                                  "ToAddr",  "Attach",  "BC",       "BCC",    "Type",   "Table",  "CateName",
                                  "I_No",    "U_No",    "I_Code",   "U_Code", "I_Pass", "U_Pass", "Mail",
                                  "Reply",   "UserCode"};

struct OutRow {
  store::Bookmark where;
  std::map<std::string, std::string> f;
  std::string key;  // its entry's key among the sent mails
  const std::string& operator[](const std::string& name) const {
    static const std::string none;
    auto it = f.find(name);
    return it == f.end() ? none : it->second;
  }
};

// A mail that is ready to go: its bytes and its envelope.
struct Outgoing {
  std::string bytes;
  vmime::mailbox expeditor;
  vmime::mailboxList recipients;
  std::optional<SentReceipts::Attempt> signature;  // a signed mail: what its receipt is checked against
};

// How a row's mail goes: as ever, signed, or signed and then encrypted to
// the partner's pinned certificate.
struct Protection {
  const OwnKey* signer = nullptr;  // null: neither signed nor encrypted
  std::optional<trust::Certificate> recipient;
};

class RowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool plausibleAddress(const std::string& a) {
  size_t at = a.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= a.size()) return false;
  for (unsigned char c : a)
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"') return false;
  return true;
}

vmime::emailAddress address(const std::string& text) {
  std::string a = trim(text);
  if (!plausibleAddress(a)) throw RowError("not a mail address: " + a);
  return vmime::emailAddress(a);
}

// Addresses of a BC/BCC memo: one or more a line, separated by ',' or ';',
// each a bare address or "Name <address>".
std::vector<vmime::mailbox> addressList(const std::string& text) {
  std::string joined = text;
  for (char& c : joined)
    if (c == '\r' || c == '\n' || c == ';') c = ',';
  vmime::addressList list;
  list.parse(joined);
  std::vector<vmime::mailbox> out;
  for (size_t i = 0; i < list.getAddressCount(); ++i) {
    auto a = list.getAddressAt(i);
    std::vector<vmime::shared_ptr<vmime::mailbox>> boxes;
    if (auto mb = vmime::dynamicCast<vmime::mailbox>(a)) {
      boxes.push_back(mb);
    } else if (auto group = vmime::dynamicCast<vmime::mailboxGroup>(a)) {
      for (size_t k = 0; k < group->getMailboxCount(); ++k) boxes.push_back(group->getMailboxAt(k));
    }
    for (auto& mb : boxes) {
      std::string email = mb->getEmail().toString();
      if (!plausibleAddress(email)) throw RowError("not a mail address: " + email);
      out.push_back(*mb);
    }
  }
  if (out.empty() && !trim(text).empty()) throw RowError("no mail address in: " + text);
  return out;
}

std::string readWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw RowError("cannot read attachment " + file.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw RowError("cannot read attachment " + file.string());
  return ss.str();
}

// Base64 in lines of 76 characters, as MIME wants it. VMime's own encoder
// writes every four characters through its stream layers, which made it most
// of the CPU time of a send.
std::string base64Lines(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4 + bytes.size() / 57 * 2 + 2);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    const std::uint32_t v = std::uint32_t(in[i]) << 16 | (n > 1 ? std::uint32_t(in[i + 1]) << 8 : 0u) |
                            (n > 2 ? std::uint32_t(in[i + 2]) : 0u);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += n > 1 ? kDigits[v >> 6 & 63] : '=';
    out += n > 2 ? kDigits[v & 63] : '=';
    if ((i + 3) % 57 == 0 && i + 3 < bytes.size()) out += "\r\n";  // 57 bytes make 76 characters
  }
  return out;
}

// A Message-ID as stored: "left@right".
vmime::messageId storedId(const std::string& id) {
  const size_t at = id.find('@');
  if (at == std::string::npos) return vmime::messageId(id, "");
  return vmime::messageId(id.substr(0, at), id.substr(at + 1));
}

// An encrypted mail names no document outside.
constexpr const char* kNeutralSubject = "Parcelink document";
constexpr const char* kNeutralReceiptSubject = "Parcelink receipt";

// Splits a composed mail into the content that is signed (its body with the
// Content-*, Subject and X-Parcelink-* headers) and the outer header, and
// protects the content. `msg` loses its outer fields.
void protect(vmime::message& msg, const Protection& how, bool receipt, Outgoing& out, const std::string& messageId) {
  auto inner = msg.getHeader();
  auto outer = vmime::dynamicCast<vmime::header>(inner->clone());
  for (const char* name : {vmime::fields::FROM, vmime::fields::TO, vmime::fields::CC, vmime::fields::DATE,
                           vmime::fields::MESSAGE_ID, vmime::fields::MIME_VERSION})
    inner->removeAllFields(name);
  for (const char* name : {vmime::fields::MIME_VERSION, vmime::fields::CONTENT_TYPE,
                           vmime::fields::CONTENT_TRANSFER_ENCODING, vmime::fields::CONTENT_DISPOSITION})
    outer->removeAllFields(name);
  const bool encrypted = how.recipient.has_value();
  if (encrypted) {
    // Routing and title travel inside only.
    outer->Subject()->setValue(vmime::text(receipt ? kNeutralReceiptSubject : kNeutralSubject));
    std::vector<std::string> routing;
    for (const auto& field : outer->getFieldList())
      if (store::sameName(field->getName().substr(0, 12), "X-Parcelink-") &&
          !store::sameName(field->getName(), kVersionHeader))
        routing.push_back(field->getName());
    for (const auto& name : routing) outer->removeAllFields(name);
  }
  // A receipt is asked of a pinned partner only: the exchange with a partner
  // whose certificate nobody compared stays as it was, one mail each way.
  // A receipt never asks for one.
  const bool asksReceipt = !receipt && encrypted;
  if (asksReceipt) {
    auto factory = vmime::headerFieldFactory::getInstance();
    auto to = factory->create("Disposition-Notification-To");
    to->getValue()->parse("<" + out.expeditor.getEmail().toString() + ">");
    outer->appendField(to);
    auto options = factory->create("Disposition-Notification-Options");
    options->setValue(vmime::text(
        "signed-receipt-protocol=optional, pkcs7-signature; signed-receipt-micalg=optional, sha-256"));
    outer->appendField(options);
  }

  std::ostringstream content;
  vmime::utility::outputStreamAdapter contentOut(content);
  msg.generate(contentOut);
  const std::string signedContent = toCrlf(content.str());  // it is already; the digest must see what goes
  std::string entity = signEntity(signedContent, *how.signer);
  if (encrypted) entity = encryptEntity(entity, *how.recipient);

  std::ostringstream header;
  vmime::utility::outputStreamAdapter headerOut(header);
  outer->generate(headerOut);
  out.bytes = header.str() + entity;
  out.signature = SentReceipts::Attempt{messageId, micOf(signedContent), asksReceipt, true, encrypted};
}

Outgoing compose(const OutRow& row, const std::string& messageId, const Protection& how) {
  const vmime::charset utf8 = vmime::charsets::UTF_8;
  Outgoing out;
  vmime::messageBuilder mb;

  vmime::emailAddress from = address(row["FmAddr"]);
  out.expeditor = vmime::mailbox(from);
  mb.setExpeditor(vmime::mailbox(*exactName(oneLine(row["MailFrom"])), from));

  auto to = splitList(row["ToAddr"], true);
  if (to.empty()) throw RowError("no addressee");
  for (size_t i = 0; i < to.size(); ++i) {
    vmime::emailAddress a = address(to[i]);
    auto box = vmime::make_shared<vmime::mailbox>(i == 0 ? *exactName(oneLine(row["MailTo"])) : vmime::text(), a);
    mb.getRecipients().appendAddress(box);
    out.recipients.appendMailbox(vmime::make_shared<vmime::mailbox>(a));
  }
  for (const auto& box : addressList(row["BC"])) {
    mb.getCopyRecipients().appendAddress(vmime::make_shared<vmime::mailbox>(box));
    out.recipients.appendMailbox(vmime::make_shared<vmime::mailbox>(box.getEmail()));
  }
  // Blind copies go in the envelope only, never in the header.
  for (const auto& box : addressList(row["BCC"]))
    out.recipients.appendMailbox(vmime::make_shared<vmime::mailbox>(box.getEmail()));

  auto part = vmime::dynamicCast<vmime::plainTextPart>(mb.getTextPart());
  part->setCharset(utf8);
  part->setText(vmime::make_shared<vmime::stringContentHandler>(toCrlf(row["Lines"])));

  for (const auto& line : splitList(row["Attach"], false)) {
    fs::path file = fs::absolute(fs::path(line));
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw RowError("attachment missing: " + file.string());
    // Handed over encoded, VMime copies it as it is.
    const std::string bytes = readWholeFile(file);
    auto content = vmime::make_shared<vmime::stringContentHandler>(base64Lines(bytes),
                                                                   vmime::encoding(vmime::encodingTypes::BASE64));
    auto att = vmime::make_shared<vmime::fileAttachment>(
        content, vmime::word(file.filename().string(), utf8),
        vmime::mediaType(vmime::mediaTypes::APPLICATION, vmime::mediaTypes::APPLICATION_OCTET_STREAM), vmime::text(),
        vmime::encoding(vmime::encodingTypes::BASE64));
    att->getFileInfo().setSize(bytes.size());  // the file's size, not the encoded one
    mb.appendAttachment(att);
  }

  auto msg = mb.construct();
  auto header = msg->getHeader();
  header->Date()->setValue(vmime::datetime::now());
  header->MessageId()->setValue(storedId(messageId));
  header->Subject()->setValue(exactText(oneLine(row["Title"])));
  auto factory = vmime::headerFieldFactory::getInstance();
  auto addField = [&](const char* name, const std::string& value) {
    auto field = factory->create(name);
    field->setValue(exactText(oneLine(value)));
    header->appendField(field);
  };
  addField(kVersionHeader, kVersion);
  for (const auto& h : kRoutingHeaders)
    if (!row[h.field].empty()) addField(h.header, row[h.field]);
  const bool receipt = row["Type"] == kReceiptType;
  if (receipt)
    makeReceiptReport(*msg, row["Lines"]);
  else if (auto eol = lineEndName(row["Lines"]); !eol.empty())
    addField(kLineEndHeader, eol);

  if (how.signer) {
    protect(*msg, how, receipt, out, messageId);
    return out;
  }
  std::ostringstream ss;
  vmime::utility::outputStreamAdapter adapter(ss);
  msg->generate(adapter);
  out.bytes = ss.str();
  return out;
}

// Decides per row how its mail goes: the key that signs (own.pem of the
// KeyFolder) and the partner's pinned certificate, looked up once per client.
class Security {
 public:
  explicit Security(const std::string& dataFolder) : dataFolder_(dataFolder), signer_(signingKey()) {
    std::error_code ec;
    hasPins_ = fs::exists(store::resolveFile(dataFolder, data::schema::kPinnedCertificateFile), ec);
  }

  // Throws RowError when the row must wait: its partner's certificate cannot be used.
  Protection of(const OutRow& row) {
    const std::string client = row["I_Code"];
    const trust::Certificate* pinned = pinOf(client);
    if (pinned) {
      const auto validity = pinned->validity();
      if (validity == trust::Validity::Expired)
        throw RowError("the certificate pinned for client " + client + " expired on " + pinned->notAfter() +
                       ": pin the partner's new one");
      if (validity == trust::Validity::NotYetValid)
        throw RowError("the certificate pinned for client " + client + " is not valid before " +
                       pinned->notBefore());
      // A partner who pinned our certificate refuses what is not signed by it.
      if (!signer_)
        throw RowError("mails to client " + client +
                       " are signed and encrypted, and this installation has no key of its own to sign with "
                       "(parcelink-setup or certificate --new makes one)");
      return {&*signer_, *pinned};
    }
    if (signer_ && options().sign) return {&*signer_, std::nullopt};
    return {};
  }

 private:
  const trust::Certificate* pinOf(const std::string& client) {
    if (!hasPins_ || client.empty()) return nullptr;
    auto it = pins_.find(client);
    if (it == pins_.end()) {
      auto pin = trust::pinOf(dataFolder_, client);
      it = pins_.emplace(client, pin ? std::optional<trust::Certificate>(pin->certificate) : std::nullopt).first;
    }
    return it->second ? &*it->second : nullptr;
  }

  std::string dataFolder_;
  std::optional<OwnKey> signer_;
  bool hasPins_ = false;
  std::map<std::string, std::optional<trust::Certificate>> pins_;
};

// Rows composed together, their MICs committed in one go, ready to be sent.
struct Chunk {
  size_t begin = 0, end = 0;  // of the waiting rows
  std::vector<std::optional<Outgoing>> mails;
  std::vector<std::string> refusals;  // one per row that stays waiting: why, or ""
};

// One commit for many signed mails, and never a mail out whose MIC is not kept.
class ChunkComposer {
 public:
  static constexpr size_t kRows = 16;

  ChunkComposer(const std::vector<OutRow>& waiting, const std::map<std::string, std::string>& messageIds,
                Security& security, fs::path outBoxFile)
      : waiting_(waiting), messageIds_(messageIds), security_(security), outBoxFile_(std::move(outBoxFile)) {}

  // The chunk from `begin`; one chunk at a time.
  Chunk compose(size_t begin) {
    Chunk chunk;
    chunk.begin = begin;
    chunk.end = std::min(waiting_.size(), begin + kRows);
    chunk.mails.resize(chunk.end - begin);
    // Signing is CPU work: the rows are shared out over two threads.
    const size_t n = chunk.end - begin;
    std::vector<std::string> why(n);
    std::vector<Protection> protections(n);
    for (size_t k = 0; k < n; ++k) {
      try {
        protections[k] = security_.of(waiting_[begin + k]);
      } catch (const std::exception& e) {
        // An unusable pin, or a pin table that cannot be read: the row never
        // goes unprotected.
        why[k] = e.what();
      }
    }
    auto composeRows = [&](size_t from, size_t to) {
      for (size_t k = from; k < to; ++k) {
        if (!why[k].empty()) continue;
        const auto& row = waiting_[begin + k];
        try {
          chunk.mails[k] = mailbox::compose(row, messageIds_.at(row.key), protections[k]);
        } catch (const std::exception& e) {
          // Stays waiting: a bad address, a missing attachment, receipt
          // lines that are none.
          why[k] = e.what();
          if (why[k].empty()) why[k] = "cannot compose the mail";
        }
      }
    };
    {
      auto half = std::async(std::launch::async, composeRows, n / 2, n);
      composeRows(0, n / 2);
      half.get();
    }
    std::vector<SentReceipts::Attempt> attempts;
    for (size_t k = 0; k < n; ++k) {
      if (!why[k].empty()) {
        chunk.mails[k].reset();
        chunk.refusals.push_back(why[k]);
      } else if (chunk.mails[k] && chunk.mails[k]->signature) {
        attempts.push_back(*chunk.mails[k]->signature);
      }
    }
    if (attempts.empty()) return chunk;
    try {
      if (!receipts_) receipts_ = std::make_unique<SentReceipts>(outBoxFile_);
      receipts_->record(attempts);
    } catch (const std::exception& e) {
      for (auto& mail : chunk.mails)
        if (mail && mail->signature) {
          mail.reset();
          chunk.refusals.push_back(std::string(data::schema::kSentReceiptsFile) +
                                   ", which keeps what signed mails carried, cannot be written: " + e.what());
        }
    }
    return chunk;
  }

 private:
  const std::vector<OutRow>& waiting_;
  const std::map<std::string, std::string>& messageIds_;
  Security& security_;
  fs::path outBoxFile_;
  std::unique_ptr<SentReceipts> receipts_;  // opened with the first signed mail
};

bool sameHost(const std::string& a, const std::string& b) { return store::sameName(trim(a), trim(b)); }

// Servers cap the mails of one session (OpenSMTPD after 100) by refusing
// MAIL FROM with a 4xx answer; a new session takes the rest.
bool sessionFull(const vmime::exception& e) {
  for (const vmime::exception* x = &e; x; x = x->other())
    if (auto smtp = dynamic_cast<const vmime::net::smtp::SMTPCommandError*>(x))
      return smtp->command().rfind("MAIL FROM", 0) == 0 && smtp->statusCode() / 100 == 4;
  return false;
}

struct Login {
  std::string account, password;
};

// The MailServer.DAT row whose Host is the SMTP server gives the login.
std::optional<Login> loginFor(const std::string& dataFolder, const std::string& server) {
  fs::path file = store::resolveFile(dataFolder, "MailServer.DAT");
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  store::Table servers("MailServer");
  servers.setDatabaseFolder(dataFolder);
  servers.setTableName(file.filename().string());
  servers.open();
  for (servers.first(); !servers.eof(); servers.next())
    if (sameHost(servers.asString("Host"), server) && !servers.asString("Account").empty())
      return Login{servers.asString("Account"), servers.asString("Password")};
  return std::nullopt;
}

}  // namespace

std::int32_t sendOutBox(const std::string& dataFolder, const std::string& tableFile, const std::string& smtpServer,
                        const std::string& hostName) {
  lastError().clear();
  const std::string hostText = trim(smtpServer);
  if (dataFolder.empty() || tableFile.empty()) {
    lastError() = "no out-box";
    return 0;
  }
  auto server = parseServer(hostText, true);
  if (!server) {
    lastError() = hostText + ": not a host for sending (host, host:port, smtp:// or smtps://)";
    return 0;
  }
  if (!validHostName(hostName)) {
    lastError() = "not a host name to introduce this machine with: " + hostName;
    return 0;
  }

  store::Table outBox("OutBox");
  outBox.setDatabaseFolder(dataFolder);
  outBox.setTableName(tableFile);
  outBox.open();

  std::vector<OutRow> waiting;
  for (outBox.first(); !outBox.eof(); outBox.next()) {
    if (!outBox.asString("SendFlag").empty() || !outBox.asString("MailNote").empty()) continue;
    OutRow row;
    row.where = outBox.bookmark();
    for (const char* name : kRowFields)
      if (outBox.findField(name) >= 0) row.f[name] = outBox.asString(name);
    waiting.push_back(std::move(row));
  }
  if (waiting.empty()) return 1;

  SentMarks marks(outBox.filePath());
  auto login = loginFor(dataFolder, trim(smtpServer));
  HostNameScope ehlo(hostName);  // also the right part of new Message-IDs

  // Chosen and committed before any byte goes: every attempt of a row, the
  // one after a crash too, carries the same Message-ID.
  std::map<std::string, const SentMails::Fields*> byKey;
  for (auto& row : waiting) {
    row.key = SentMails::keyOf(row.where.rowid, row.f);
    byKey[row.key] = &row.f;
  }
  std::unique_ptr<SentMails> sentMails;
  std::map<std::string, std::string> messageIds;
  try {
    sentMails = std::make_unique<SentMails>(outBox.filePath());
    messageIds = sentMails->idsFor(byKey, [] { return vmime::messageId::generateId().getId(); });
  } catch (const std::exception& e) {
    lastError() = std::string("nothing was sent: ") + data::schema::kSentMailsFile +
                  ", which keeps each mail's Message-ID, cannot be written: " + e.what();
    return 0;
  }
  Security security(dataFolder);
  auto session = makeSession();
  const bool implicitTls = server->implicitTls;
  const PlainText plain = plainTextRule(*server);
  const bool plainAllowed = plain.allowed;
  const std::string proto = implicitTls ? "smtps" : "smtp";
  const std::string prefix = "transport." + proto + ".";
  auto& props = session->getProperties();
  // One command at a time: a refused recipient must not leave pipelined
  // answers unread on the connection that the next rows still use.
  props[prefix + "options.pipelining"] = false;
  props[prefix + "options.chunking"] = false;
  props[prefix + "options.sasl"] = true;
  props[prefix + "options.sasl.fallback"] = false;
  if (login) {
    props[prefix + "auth.username"] = login->account;
    props[prefix + "auth.password"] = login->password;
  }
  vmime::utility::url url(proto, server->at.host,
                          server->at.port ? vmime::port_t(server->at.port) : vmime::utility::url::UNSPECIFIED_PORT);
  auto transport =
      session->getTransport(url, vmime::make_shared<vmime::security::sasl::defaultSASLAuthenticator>());
  prepareService(*transport, plain);
  try {
    if (implicitTls) {
      props[prefix + "options.need-authentication"] = bool(login);
      transport->connect();
    } else {
      // VMime sends STARTTLS whether or not the server offers it and then
      // greets again, which servers refuse. So look first (no login yet),
      // then come back with TLS required when it is offered, and log in.
      props[prefix + "connection.tls"] = false;
      props[prefix + "options.need-authentication"] = false;
      transport->connect();
      auto smtp = vmime::dynamicCast<vmime::net::smtp::SMTPTransport>(transport);
      const bool offered = smtp && smtp->getConnection() && smtp->getConnection()->hasExtension("STARTTLS");
      // Log in where the server asks for it: after TLS (servers offer AUTH
      // only then) or when it offers AUTH in the clear. A server without AUTH
      // takes the mail without a login, whatever account the row names.
      const bool authOffered = smtp && smtp->getConnection() && smtp->getConnection()->hasExtension("AUTH");
      const bool logIn = login && (offered || authOffered);
      if (!offered && !plainAllowed) {
        transport->disconnect();
        lastError() = failureText(Failure::NoTls, hostText, login ? login->account : "", "");
        return 0;
      }
      if (offered || logIn) {
        transport->disconnect();
        props[prefix + "connection.tls"] = offered;
        props[prefix + "connection.tls.required"] = offered;
        props[prefix + "options.need-authentication"] = logIn;
        transport->connect();
      }
    }
  } catch (const std::exception& e) {
    classify(e, hostText, login ? login->account : "");
    return 0;
  }

  // The properties now hold what the first session settled (TLS, login).
  auto reconnect = [&]() {
    try {
      if (transport->isConnected()) transport->disconnect();
      transport->connect();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };

  bool allSent = true;
  size_t unsent = 0;
  std::vector<std::string> reasons;  // why rows stay waiting, each once
  auto refuse = [&](const std::string& why) {
    allSent = false;
    ++unsent;
    if (!why.empty() && std::find(reasons.begin(), reasons.end(), why) == reasons.end()) reasons.push_back(why);
  };
  int sentThisSession = 0;  // a refusal on a fresh session is no session cap
  bool broken = false;
  // Signing takes CPU while sending mostly waits for the server: the next
  // chunk is composed while this one goes.
  ChunkComposer composer(waiting, messageIds, security, outBox.filePath());
  auto prepare = [&](size_t begin) { return std::async(std::launch::async, [&, begin] { return composer.compose(begin); }); };
  std::future<Chunk> pending = prepare(0);
  while (pending.valid() && !broken) {
    Chunk chunk = pending.get();
    for (const auto& why : chunk.refusals) refuse(why);
    if (chunk.end < waiting.size()) pending = prepare(chunk.end);
    for (size_t i = chunk.begin; i < chunk.end && !broken; ++i) {
      const auto& row = waiting[i];
      if (!chunk.mails[i - chunk.begin]) continue;
      const Outgoing& mail = *chunk.mails[i - chunk.begin];
      bool sent = false;
      for (int attempt = 1; attempt <= 2 && !sent; ++attempt) {
        try {
          vmime::utility::inputStreamStringAdapter in(mail.bytes);
          transport->send(mail.expeditor, mail.recipients, in, mail.bytes.size(), &marks.beforeEndOfData());
          sent = true;
          ++sentThisSession;
        } catch (const vmime::exception& e) {
          if (attempt == 1 && sentThisSession > 0 && sessionFull(e) && reconnect()) {
            sentThisSession = 0;
            continue;
          }
          break;
        } catch (const std::exception&) {
          break;
        }
      }
      if (!sent) {
        refuse("");
        broken = !transport->isConnected();  // the rest stay waiting for the next send
        continue;
      }
      // Written while the next mail goes; that mail's end of data waits for it.
      marks.add(row.where.rowid, data::makeStamp(row["UserCode"]));
    }
  }
  if (pending.valid()) pending.wait();  // composed for nothing; its MICs are harmless extra lines
  marks.awaitAll();
  if (marks.failed() > 0) allSent = false;  // sent, but the row could not be marked
  try {
    if (transport->isConnected()) transport->disconnect();
  } catch (...) {
  }
  std::map<std::int64_t, std::string> keyOfRow;
  for (const auto& row : waiting) keyOfRow[row.where.rowid] = row.key;
  std::vector<std::pair<std::string, std::string>> sent;
  for (const auto& [rowid, stamp] : marks.marked()) sent.emplace_back(keyOfRow[rowid], stamp);
  try {
    sentMails->sent(sent);
  } catch (const std::exception&) {
    // The rows are marked, so they never go again; the next send unlinks
    // their entries.
  }
  // A refused row says nothing of the server; the count says how many wait.
  if (!allSent && lastError().empty()) {
    lastError() = hostText + ": not every mail was sent (" + std::to_string(unsent) + " refused" +
                  (unsent < waiting.size() && !transport->isConnected() ? ", the connection broke off" : "") +
                  "); they wait in the out-box";
    for (const auto& why : reasons) lastError() += "; " + why;
  }
  return allSent ? 1 : 0;
}

}  // namespace mailbox
