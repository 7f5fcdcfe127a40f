#include "Receive.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include <vmime/vmime.hpp>
#include <vmime/net/imap/IMAPFolder.hpp>

#include "AttachmentFiles.h"
#include "FileStreams.h"
#include "InBoxTrust.h"
#include "Ledger.h"
#include "MailParse.h"
#include "SmimeOpen.h"
#include "Session.h"
#include "Text.h"
#include "data/Stamp.h"
#include "store/Connection.h"
#include "store/Table.h"

namespace mailbox {

namespace fs = std::filesystem;

namespace {

// A key for servers that give no UIDL: the message's bytes (FNV-1a).
std::string contentKey(const FdOutputStream& written) {
  std::ostringstream ss;
  ss << "content:" << std::hex << written.hash() << ":" << std::dec << written.bytes();
  return ss.str();
}

std::string hostKey(const std::string& host) {
  std::string k = trim(host);
  for (char& c : k) c = char(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

void removeFiles(const std::vector<fs::path>& files) {
  std::error_code ec;
  for (const auto& f : files) fs::remove(f, ec);
}

}  // namespace

namespace {

// One message of the account, and how to delete it there.
struct OnServer {
  std::shared_ptr<vmime::net::message> message;
  std::string key;  // the ledger's key: the POP3 UIDL, or UIDVALIDITY:UID for IMAP
};

}  // namespace

std::int32_t receiveInBox(const std::string& dataFolder, const std::string& tableFile,
                          const std::string& attachFolder, const std::string& host, const std::string& account,
                          const std::string& password) {
  lastError().clear();
  const std::string hostText = trim(host);
  auto bad = [&](const std::string& why) {
    lastError() = why;
    return -1;
  };
  if (dataFolder.empty() || tableFile.empty() || attachFolder.empty()) return bad("no in-box or attachment folder");
  if (account.empty()) return bad(hostText + ": no account");
  auto server = parseServer(hostText, false);
  if (!server)
    return bad(hostText + ": not a host for receiving (host, host:port, pop3://, pop3s://, imap:// or imaps://)");

  store::Table inBox("InBox");
  std::unique_ptr<Ledger> ledger;
  std::unique_ptr<InBoxTrust> trustRows;
  fs::path folder(attachFolder);
  try {
    inBox.setDatabaseFolder(dataFolder);
    inBox.setTableName(tableFile);
    inBox.open();
    ledger = std::make_unique<Ledger>(inBox.connection(), inBox.filePath());
    trustRows = std::make_unique<InBoxTrust>(inBox.connection(), inBox.filePath());
    fs::create_directories(folder);
    if (!fs::is_directory(folder)) return bad("cannot make the folder " + folder.string());
  } catch (const std::exception& e) {
    return bad(std::string("the in-box cannot be used: ") + e.what());
  }

  const bool imap = server->protocol == Protocol::Imap;
  const bool implicitTls = server->implicitTls;
  // A password goes to another machine only inside TLS, unless the company
  // allows plain text for its own old server.
  const PlainText plain = plainTextRule(*server);
  const bool plainAllowed = plain.allowed;
  auto session = makeSession();
  const std::string proto = std::string(imap ? "imap" : "pop3") + (implicitTls ? "s" : "");
  const std::string prefix = "store." + proto + ".";
  auto& props = session->getProperties();
  props[prefix + "connection.tls"] = !implicitTls;
  props[prefix + "connection.tls.required"] = !implicitTls && !plainAllowed;
  // One login attempt: trying every SASL mechanism and APOP in turn only
  // makes a wrong password take many seconds to report.
  props[prefix + "options.sasl"] = false;
  props[prefix + "options.sasl.fallback"] = false;
  props[prefix + "options.apop"] = false;
  props[prefix + "auth.username"] = account;
  props[prefix + "auth.password"] = password;
  vmime::utility::url url(proto, server->at.host,
                          server->at.port ? vmime::port_t(server->at.port) : vmime::utility::url::UNSPECIFIED_PORT);
  auto mailStore = session->getStore(url);
  prepareService(*mailStore, plain);
  try {
    mailStore->connect();
  } catch (const std::exception& e) {
    return std::int32_t(classify(e, hostText, account));
  }

  DecryptionKeys keys(keyFolder());
  const std::string hkey = hostKey(host);
  std::int32_t stored = 0;
  bool broken = false;
  bool folderFailed = false;  // the attachment folder, not the connection
  std::string brokenWhy;
  // Mails are committed in batches: one durable commit of the in-box and its
  // ledger (two files, a dozen syncs) then serves many mails. Each mail is
  // still committed before it is deleted on the server.
  std::unique_ptr<store::Transaction> batch;
  std::vector<const OnServer*> batchDone;  // staged in `batch`; deleted on the server after it commits
  std::int32_t batchStored = 0;             // of them, mails stored (the others were duplicates)
  std::vector<fs::path> batchFiles;
  auto batchStarted = std::chrono::steady_clock::now();
  auto dropBatch = [&] {
    batch.reset();  // rolled back: the mails stay on the server
    removeFiles(batchFiles);
    batchFiles.clear();
    batchDone.clear();
    batchStored = 0;
  };
  auto commitBatch = [&] {
    if (!batch) return;
    try {
      batch->commit();
    } catch (const std::exception&) {
      dropBatch();
      throw;
    }
    batch.reset();
    batchFiles.clear();
    stored += batchStored;
    batchStored = 0;
  };
  // The folder outlives the disconnect below: VMime's store tells its open
  // folders that it went away, and an open folder destroyed first (the
  // connection broke mid-fetch) leaves it a dangling pointer.
  std::shared_ptr<vmime::net::folder> box;
  try {
    box = mailStore->getDefaultFolder();
    box->open(vmime::net::folder::MODE_READ_WRITE);
    auto deleteOne = [&](const OnServer& m) {
      if (imap)
        box->deleteMessages(vmime::net::messageSet::byUID(m.message->getUID()));
      else
        box->deleteMessages(vmime::net::messageSet::byNumber(m.message->getNumber()));
    };
    auto deleteCommitted = [&] {
      auto done = std::move(batchDone);
      batchDone.clear();
      for (const OnServer* m : done) deleteOne(*m);
    };
    const size_t count = box->getMessageCount();
    if (count > 0) {
      std::string validity;
      if (imap)
        if (auto inbox = vmime::dynamicCast<vmime::net::imap::IMAPFolder>(box))
          validity = std::to_string(inbox->getUIDValidity()) + ":";
      auto messages = box->getMessages(vmime::net::messageSet::byNumber(1, -1));
      box->fetchMessages(messages, vmime::net::fetchAttributes::UID);
      std::vector<OnServer> all;
      std::set<std::string> onServer;
      for (auto& m : messages) {
        std::string uid = m->getUID();
        all.push_back({m, uid.empty() ? uid : validity + uid});
        onServer.insert(all.back().key);
      }
      ledger->keepOnly(hkey, account, onServer);

      for (auto& m : all) {
        if (!m.key.empty() && ledger->contains(hkey, account, m.key)) {
          // Stored by an earlier fetch whose delete never reached the server.
          deleteOne(m);
          continue;
        }
        // The message goes to disk as it comes, never whole into memory.
        NewFile raw(folder);
        m.message->extract(raw.stream());
        raw.stream().flush();
        if (m.key.empty()) {
          m.key = contentKey(raw.stream());
          if (ledger->contains(hkey, account, m.key)) {
            deleteOne(m);
            continue;
          }
        }

        try {
          ParsedMail mail = takeApart(raw, folder, keys);
          if (!batch) {
            batch = std::make_unique<store::Transaction>(inBox.connection());
            batchStarted = std::chrono::steady_clock::now();
          }
          // The same mail through another account (or twice to this one):
          // already in the in-box or its backup, so only the server's copy goes.
          if (!mail.messageId.empty() && ledger->containsMessageId(mail.messageId)) {
            std::vector<fs::path> spare;
            for (const auto& f : mail.files) spare.push_back(f.path);
            removeFiles(spare);
          } else {
            std::string paths, names;
            for (const auto& f : mail.files) {
              batchFiles.push_back(f.path);
              paths += (paths.empty() ? "" : "\n") + fs::absolute(f.path).string();
              names += (names.empty() ? "" : "\n") + oneLine(withoutBidiControls(f.name));
            }
            const std::time_t now = std::time(nullptr);
            const std::string inDate = data::formatLocalTime("%Y%m%d", now);
            const std::string inTime = data::formatLocalTime("%H:%M:%S", now);
            inBox.append();
            inBox.setString("InDate", inDate);
            inBox.setString("InTime", inTime);
            for (const auto& [field, value] : mail.fields)
              if (!value.empty() && inBox.findField(field) >= 0) inBox.setString(field, value);
            if (!paths.empty()) {
              inBox.setString("Attachment", paths);
              inBox.setString("AttachFile", names);
            }
            // A mail refused or damaged is finished as it arrives: "Process"
            // passes it over, and the user finds it, whole, in the backup.
            if (!mail.note.empty()) inBox.setString("MailNote", mail.note);
            inBox.post();
            if (mail.trust.worthARow())
              trustRows->write(inBox.currentRowid(), inDate + " " + inTime, inBox.asString("FmAddr"), mail.messageId,
                               mail.trust);
            if (!mail.messageId.empty()) ledger->addMessageId(mail.messageId, data::makeStamp(""));
            ++batchStored;
          }
          ledger->add(hkey, account, m.key, data::makeStamp(""));
        } catch (const std::exception&) {
          // The in-box or the folder cannot be written: the whole batch goes
          // back, and every mail of it stays on the server.
          if (inBox.state() == store::State::Insert) inBox.cancel();
          dropBatch();
          throw;
        }
        batchDone.push_back(&m);
        // Bounded so that the in-box is not held locked for long.
        if (batchDone.size() >= 20 || std::chrono::steady_clock::now() - batchStarted >= std::chrono::seconds(1)) {
          commitBatch();
          deleteCommitted();
        }
      }
      commitBatch();
      deleteCommitted();
    }
    // POP3 deletes at QUIT; IMAP expunges now, waiting for the server's
    // answer, so that the mails are gone when this call returns.
    if (imap && count > 0) box->expunge();
    box->close(true);
  } catch (const std::exception& e) {
    broken = true;
    folderFailed = dynamic_cast<const StoreError*>(&e) != nullptr;
    brokenWhy = e.what();
    // The connection broke with mails staged: they are whole, so keep them;
    // the ledger spares them the next fetch.
    try {
      commitBatch();
    } catch (const std::exception&) {
    }
  }
  try {
    if (mailStore->isConnected()) mailStore->disconnect();
  } catch (...) {
  }
  box.reset();
  if (broken)
    lastError() = folderFailed ? hostText + ": " + brokenWhy + "; the mail stays on the server"
                               : failureText(Failure::Broken, hostText, account, brokenWhy);
  if (broken && stored == 0) return std::int32_t(Failure::Broken);
  return stored;
}

}  // namespace mailbox
