// What the mail library's tests share: the library loaded as the program
// loads it, the loopback mail servers started by scripts/mail-servers.sh, and
// small readers and writers of out-box and in-box rows.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/Table.h"
#include "support/Installed.h"
#include "support/TempDir.h"

namespace mailtest {

namespace fs = std::filesystem;
using Row = std::map<std::string, std::string>;

using SendMailFn = int32_t (*)(const char*, const char*, const char*, const char*);
using ReceiveMailFn = int32_t (*)(const char*, const char*, const char*, const char*, const char*, const char*);
using SetOptionFn = int32_t (*)(const char*, const char*);
using LastErrorFn = const char* (*)();

// The library by the file name System.ini gives, from the folder the
// programs are built in; bound with dlsym as the program binds it.
struct MailLibrary {
  void* handle = nullptr;
  SendMailFn send = nullptr;
  ReceiveMailFn receive = nullptr;
  SetOptionFn setOption = nullptr;
  LastErrorFn lastError = nullptr;
  MailLibrary() {
    handle = dlopen(PARCELINK_BIN_DIR "/libparcelink-mailbox.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    send = reinterpret_cast<SendMailFn>(dlsym(handle, "SendMail"));
    receive = reinterpret_cast<ReceiveMailFn>(dlsym(handle, "ReceiveMail"));
    setOption = reinterpret_cast<SetOptionFn>(dlsym(handle, "MailSetOption"));
    lastError = reinterpret_cast<LastErrorFn>(dlsym(handle, "MailLastError"));
  }
  std::string why() const { return lastError ? lastError() : ""; }
  ~MailLibrary() {
    if (handle) dlclose(handle);
  }
};

inline MailLibrary& library() {
  static MailLibrary lib;
  return lib;
}

// The servers of scripts/mail-servers.sh, read from its env file.
struct Servers {
  bool running = false;
  std::string smtp, pop3, domain, maildir;
  std::map<std::string, std::string> passwords;
  // IMAP and the TLS listeners (empty with an older server script); the
  // other MAIL_* values by their name without "MAIL_".
  std::string imap;
  std::map<std::string, std::string> more;
  std::string get(const std::string& key) const {
    auto it = more.find(key);
    return it == more.end() ? std::string() : it->second;
  }

  std::string address(const std::string& user) const { return user + "@" + domain; }
  int pop3Port() const { return std::stoi(pop3.substr(pop3.rfind(':') + 1)); }
};

inline std::string envFile() {
  const char* e = std::getenv("PARCELINK_MAIL_ENV");
  return e && *e ? e : "/tmp/parcelink-mail-servers.env";
}

inline bool portOpen(const std::string& hostPort);

inline const Servers& servers() {
  static const Servers s = [] {
    Servers r;
    std::ifstream in(envFile());
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
      if (key == "MAIL_SMTP") r.smtp = value;
      if (key == "MAIL_POP3") r.pop3 = value;
      if (key == "MAIL_DOMAIN") r.domain = value;
      if (key == "MAIL_MAILDIR") r.maildir = value;
      if (key == "MAIL_IMAP") r.imap = value;
      if (key.rfind("MAIL_PASSWORD_", 0) == 0) r.passwords[key.substr(14)] = value;
      else if (key.rfind("MAIL_", 0) == 0) r.more[key.substr(5)] = value;
    }
    r.running = !r.smtp.empty() && !r.pop3.empty() && portOpen(r.smtp) && portOpen(r.pop3);
    return r;
  }();
  return s;
}

// Tests that need the servers skip when they are not running, except where
// the test script demands them (CI).
#define REQUIRE_MAIL_SERVERS()                                                                          \
  do {                                                                                                  \
    if (!mailtest::servers().running) {                                                                 \
      const char* need = std::getenv("PARCELINK_REQUIRE_MAIL_SERVERS");                                 \
      if (need && std::string(need) == "1") FAIL() << "mail servers are not running (" << mailtest::envFile() << ")"; \
      GTEST_SKIP() << "mail servers are not running: start them with scripts/mail-servers.sh start";   \
    }                                                                                                   \
  } while (0)

// The user's maildir (new and cur hold the messages).
inline fs::path maildir(const std::string& user) { return fs::path(servers().maildir) / user; }

inline std::vector<fs::path> messageFiles(const std::string& user) {
  std::vector<fs::path> files;
  for (const char* sub : {"new", "cur"}) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(maildir(user) / sub, ec))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  return files;
}

// Removes the messages and Dovecot's index of them, so that the server
// never lists a message whose file is gone.
inline void emptyMailbox(const std::string& user) {
  std::error_code ec;
  for (auto& f : messageFiles(user)) fs::remove(f, ec);
  for (auto& e : fs::directory_iterator(maildir(user), ec))
    if (e.is_regular_file() && e.path().filename().string().rfind("dovecot", 0) == 0) fs::remove(e.path(), ec);
}

// Delivery through the SMTP server takes a moment: wait (at most 20 s) until
// the mailbox holds `count` messages.
inline bool waitForMessages(const std::string& user, size_t count) {
  for (int i = 0; i < 200; ++i) {
    if (messageFiles(user).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Puts a raw message straight into the user's mailbox, as delivered.
inline void deliverRaw(const std::string& user, const std::string& raw) {
  static int n = 0;
  std::ostringstream name;
  name << std::chrono::system_clock::now().time_since_epoch().count() << ".P" << getpid() << "Q" << ++n
       << ".parcelink-test";
  fs::path tmp = maildir(user) / "tmp" / name.str();
  {
    std::ofstream out(tmp, std::ios::binary);
    out << raw;
  }
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read | fs::perms::others_write);
  fs::rename(tmp, maildir(user) / "new" / name.str());
}

// Rows of a table file, every field as text.
inline std::vector<Row> readRows(const std::string& dataFolder, const std::string& file) {
  store::Table t;
  t.setDatabaseFolder(dataFolder);
  t.setTableName(file);
  t.open();
  std::vector<Row> rows;
  for (t.first(); !t.eof(); t.next()) {
    Row r;
    for (int i = 0; i < t.fieldCount(); ++i) r[t.fieldDef(i).name] = t.value(i).toString();
    rows.push_back(r);
  }
  return rows;
}

inline void appendRow(const std::string& dataFolder, const std::string& file, const Row& row) {
  store::Table t;
  t.setDatabaseFolder(dataFolder);
  t.setTableName(file);
  t.open();
  t.append();
  for (const auto& [k, v] : row) t.setString(k, v);
  t.post();
}

// Every file under `dir`, recursively.
inline std::vector<fs::path> allFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  return files;
}

inline bool portOpen(const std::string& hostPort);

}  // namespace mailtest

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline bool mailtest::portOpen(const std::string& hostPort) {
  auto colon = hostPort.rfind(':');
  if (colon == std::string::npos) return false;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(std::stoi(hostPort.substr(colon + 1))));
  inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &a.sin_addr);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}
