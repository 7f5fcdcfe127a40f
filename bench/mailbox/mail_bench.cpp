// The mail library against common command-line mail tools, side by side on
// the same loopback servers (scripts/mail-servers.sh):
//   send:    SendMail with N waiting out-box rows  vs  a Python smtplib script
//            that builds the same N mails (the email package, the same
//            headers and attachment files) and sends them over one
//            connection (its interpreter start-up and imports, timed apart,
//            are taken off)
//   receive: ReceiveMail into an in-box            vs  getmail (POP3, or IMAP
//            with --protocol=imap, into a Maildir), both fetching
//            byte-identical copies of the same N mails
//   --smime: SendMail of N rows to a partner whose certificate is pinned
//            (signed, then encrypted)  vs  the same rows sent as plain mails
// Each round alternates which side goes first, and each side starts only when
// the servers have finished delivering what the other side sent, so neither
// pays for the other's background work. A round whose getmail run fails is
// repeated (at most as often as there are rounds). Prints one line per round
// and a summary of the medians against the goals. Exit status: 0 goals met,
// 1 a goal missed, 2 the run itself failed (mails lost, a tool failed).
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/Figure.h"
#include "data/Installation.h"
#include "data/Schema.h"
#include "store/Table.h"
#include "trust/OwnKey.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using SendMailFn = int32_t (*)(const char*, const char*, const char*, const char*);
using ReceiveMailFn = int32_t (*)(const char*, const char*, const char*, const char*, const char*, const char*);
using SetOptionFn = int32_t (*)(const char*, const char*);

struct Options {
  std::string envFile;
  std::string library = PARCELINK_BIN_DIR "/libparcelink-mailbox.so";
  std::string work;
  int mails = 200;
  int attachBytes = 50 * 1024;
  int rounds = 5;
  bool imap = false;  // receive over IMAP instead of POP3
  bool sendOnly = false;  // only SendMail, once (to be profiled)
  bool smime = false;     // signed and encrypted against plain sending
};

// Users of scripts/mail-servers.sh that no test empties: ours receives as
// `kOurs`, the script's mails go to `kCurl`, getmail fetches from `kTheirs`.
constexpr const char* kSender = "ann";
constexpr const char* kOurs = "gina";
constexpr const char* kCurl = "hank";
constexpr const char* kTheirs = "ivan";

struct Servers {
  std::string smtp, pop3, imap, domain, maildir;
  std::map<std::string, std::string> passwords;
  std::string address(const std::string& user) const { return user + "@" + domain; }
  std::string port(const std::string& hostPort) const { return hostPort.substr(hostPort.rfind(':') + 1); }
};

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// getmail waits for its delivery child with a race: under load it can miss
// the child's exit and give up after its timeout. The round is then repeated.
class GetmailFailure : public Failure {
 public:
  using Failure::Failure;
};

Servers readServers(const std::string& envFile) {
  Servers r;
  std::ifstream in(envFile);
  if (!in) throw Failure("no mail server env file " + envFile + " (start them with scripts/mail-servers.sh start)");
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    if (key == "MAIL_SMTP") r.smtp = value;
    if (key == "MAIL_POP3") r.pop3 = value;
    if (key == "MAIL_IMAP") r.imap = value;
    if (key == "MAIL_DOMAIN") r.domain = value;
    if (key == "MAIL_MAILDIR") r.maildir = value;
    if (key.rfind("MAIL_PASSWORD_", 0) == 0) r.passwords[key.substr(14)] = value;
  }
  if (r.smtp.empty() || r.pop3.empty() || r.maildir.empty())
    throw Failure("the env file " + envFile + " lacks the servers");
  for (const char* u : {kOurs, kCurl, kTheirs})
    if (!r.passwords.count(u)) throw Failure(std::string("no password for the test user ") + u);
  return r;
}

// --- Maildirs ---------------------------------------------------------------

fs::path userMaildir(const Servers& s, const std::string& user) { return fs::path(s.maildir) / user; }

std::vector<fs::path> messageFiles(const fs::path& maildir) {
  std::vector<fs::path> files;
  for (const char* sub : {"new", "cur"}) {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(maildir / sub, ec))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Messages and Dovecot's index of them go together, so that the server never
// lists a message whose file is gone.
void emptyMailbox(const fs::path& maildir) {
  std::error_code ec;
  for (auto& f : messageFiles(maildir)) fs::remove(f, ec);
  for (auto& e : fs::directory_iterator(maildir, ec))
    if (e.is_regular_file() && e.path().filename().string().rfind("dovecot", 0) == 0) fs::remove(e.path(), ec);
}

// Delivery through OpenSMTPD to Dovecot is asynchronous: wait (at most
// `seconds`) until the maildir holds exactly `count` messages.
void waitForMessages(const fs::path& maildir, size_t count, int seconds = 180) {
  size_t have = 0;
  for (int i = 0; i < seconds * 20; ++i) {
    have = messageFiles(maildir).size();
    if (have >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (have != count)
    throw Failure(maildir.string() + " holds " + std::to_string(have) + " messages, expected " +
                  std::to_string(count));
}

// Puts copies of `files` into `maildir`/new as if delivered, writable by the
// server (it runs as nobody).
void copyInto(const std::vector<fs::path>& files, const fs::path& maildir) {
  for (const auto& f : files) {
    std::string name = f.filename().string();
    if (auto colon = name.find(':'); colon != std::string::npos) name.erase(colon);  // flags of cur/
    fs::path tmp = maildir / "tmp" / name;
    fs::copy_file(f, tmp, fs::copy_options::overwrite_existing);
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    fs::rename(tmp, maildir / "new" / name);
  }
}

std::uintmax_t meanSize(const std::vector<fs::path>& files) {
  if (files.empty()) return 0;
  std::uintmax_t sum = 0;
  for (const auto& f : files) sum += fs::file_size(f);
  return sum / files.size();
}

// --- Mail content -------------------------------------------------------------

// Incompressible attachment bytes, different for every mail.
std::string attachmentBytes(int index, int size) {
  std::string s(size_t(size), '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull * std::uint64_t(index + 1);
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = char(x >> 24);
  }
  return s;
}

std::string title(int i) { return "Quotation PLK" + std::to_string(100000 + i); }
std::string attachmentName(int i) { return "PLK" + std::to_string(100000 + i) + ".dss"; }
const char* const kLines = "Please find our quotation attached.\rBest regards\rAnn Lee\r";

// The peer's list of mails, one a line: subject, attachment file, document
// number (what differs between the out-box rows).
void writePeerList(const fs::path& file, const fs::path& attachDir, int mails) {
  std::ofstream out(file, std::ios::binary);
  for (int i = 0; i < mails; ++i)
    out << title(i) << '\t' << (attachDir / attachmentName(i)).string() << '\t' << 1000 + i << '\n';
  if (!out) throw Failure("cannot write " + file.string());
}

// --- Child processes ------------------------------------------------------------

// Runs a program to its end, its output thrown away; its exit status, or -1.
// Bounded by the tools' own time limits (smtplib's timeout, getmail's).
int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double timed(const std::function<void()>& f) {
  auto start = Clock::now();
  f();
  return seconds(Clock::now() - start);
}

// --- The two sides ----------------------------------------------------------------

struct Library {
  void* handle = nullptr;
  SendMailFn send = nullptr;
  ReceiveMailFn receive = nullptr;
  SetOptionFn setOption = nullptr;
  explicit Library(const std::string& file) {
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw Failure(std::string("cannot load the mail library: ") + dlerror());
    send = reinterpret_cast<SendMailFn>(dlsym(handle, "SendMail"));
    receive = reinterpret_cast<ReceiveMailFn>(dlsym(handle, "ReceiveMail"));
    setOption = reinterpret_cast<SetOptionFn>(dlsym(handle, "MailSetOption"));
    if (!send || !receive || !setOption) throw Failure("the mail library lacks SendMail, ReceiveMail or MailSetOption");
  }
  void set(const char* name, const std::string& value) const {
    if (setOption(name, value.c_str()) != 1) throw Failure(std::string("MailSetOption refused ") + name);
  }
};

std::string folderPrefix(const fs::path& p) { return p.string() + "/"; }

// A fresh installation whose out-box holds `n` waiting rows addressed to
// kOurs, each with its own attachment file.
fs::path senderInstallation(const Options& o, const Servers& s, const fs::path& attachDir, int tag,
                            const char* to = kOurs) {
  fs::path folder = fs::path(o.work) / ("sender-" + std::to_string(tag));
  data::makeInstallation(folder);
  store::Table out;
  out.setDatabaseFolder(folderPrefix(folder / "Data"));
  out.setTableName("OutBox.DAT");
  out.open();
  for (int i = 0; i < o.mails; ++i) {
    out.append();
    out.setString("MailFrom", "Ann Lee, Sales, Bob Trading, B001");
    out.setString("FmAddr", s.address(kSender));
    out.setString("MailTo", "Bob Wu, Buying, Ann Export, A001");
    out.setString("ToAddr", s.address(to));
    out.setString("Title", title(i));
    out.setString("Lines", kLines);
    out.setString("Attach", (attachDir / attachmentName(i)).string());
    out.setString("Type", "Parcel");
    out.setString("Table", "CQuo");
    out.setString("CateName", "Quote");
    out.setString("I_No", std::to_string(1000 + i));
    out.setString("U_No", "77");
    out.setString("I_Code", "A001");
    out.setString("U_Code", "B001");
    out.setString("UserCode", "U7");
    out.post();
  }
  return folder;
}

int sentRows(const fs::path& folder) {
  store::Table out;
  out.setDatabaseFolder(folderPrefix(folder / "Data"));
  out.setTableName("OutBox.DAT");
  out.open();
  int n = 0;
  for (out.first(); !out.eof(); out.next()) n += out.asString("SendFlag") == "1";
  return n;
}

// The partner's certificate pinned for the rows' client (A001): their mails
// go signed and encrypted.
void pinPartner(const fs::path& folder, const trust::Certificate& partner) {
  store::Table pins;
  pins.setDatabaseFolder(folderPrefix(folder / "Data"));
  pins.setTableName(data::schema::kPinnedCertificateFile);
  pins.open();
  pins.append();
  pins.setString("I_CODE", "A001");
  pins.setString("Fingerprint", partner.fingerprint());
  pins.setString("Certificate", partner.pem());
  pins.setString("Pinned", "bench");
  pins.post();
}

// `partner`: sent signed and encrypted to it; null: plain, as ever.
// CPU seconds this process has used (all its threads).
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double sendOurs(const Options& o, const Servers& s, const Library& lib, const fs::path& attachDir, int tag,
                const trust::Certificate* partner = nullptr, const char* to = kOurs, double* cpu = nullptr) {
  fs::path folder = senderInstallation(o, s, attachDir, tag, to);
  if (partner) pinPartner(folder, *partner);
  lib.set("KeyFolder", partner ? (folder / trust::kKeyFolder).string() : "");
  lib.set("Sign", "0");
  const std::string data = folderPrefix(folder / "Data");
  int32_t result = 0;
  const double cpuBefore = cpuSeconds();
  double t = timed([&] { result = lib.send(data.c_str(), "OutBox.Dat", s.smtp.c_str(), "bench.example.test"); });
  if (cpu) *cpu = cpuSeconds() - cpuBefore;
  if (int n = sentRows(folder); result == 0 || n != o.mails)
    throw Failure("SendMail marked " + std::to_string(n) + " rows sent, expected " + std::to_string(o.mails));
  waitForMessages(userMaildir(s, to), size_t(o.mails));
  return t;
}

// The peer: one SMTP connection; each mail built as SendMail builds it from
// its row (the same display names, subject, date, Message-ID, routing
// headers, text part and the attachment read from its file and encoded in
// base64), then sent. It writes the seconds it spent building and sending
// into its last argument. Called with --startup it only loads its imports.
const char* const kSmtplibScript = R"py(
import os, smtplib, sys, time
from email import policy
from email.headerregistry import Address
from email.message import EmailMessage
from email.utils import formatdate, make_msgid
if sys.argv[1] == "--startup":
    sys.exit(0)
host, port, sender, rcpt, listing, times = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
building = sending = 0.0
with open(listing, encoding="utf-8") as f:
    mails = [line.rstrip("\n").split("\t") for line in f]
with smtplib.SMTP(host, port, local_hostname="bench.example.test", timeout=60) as s:
    for subject, attachment, number in mails:
        start = time.perf_counter()
        m = EmailMessage(policy=policy.SMTP)
        m["Subject"] = subject
        m["From"] = Address("Ann Lee, Sales, Bob Trading, B001", addr_spec=sender)
        m["To"] = Address("Bob Wu, Buying, Ann Export, A001", addr_spec=rcpt)
        m["Date"] = formatdate()
        m["Message-ID"] = make_msgid(domain="bench.example.test")
        for name, value in (("Version", "1"), ("Type", "Parcel"), ("Table", "CQuo"), ("CateName", "Quote"),
                            ("I-No", number), ("U-No", "77"), ("I-Code", "A001"), ("U-Code", "B001"),
                            ("Line-End", "CR")):
            m["X-Parcelink-" + name] = value
        m.set_content("Please find our quotation attached.\nBest regards\nAnn Lee\n", charset="utf-8")
        with open(attachment, "rb") as a:
            m.add_attachment(a.read(), maintype="application", subtype="octet-stream",
                             filename=os.path.basename(attachment))
        data = m.as_bytes()
        built = time.perf_counter()
        s.sendmail(sender, [rcpt], data)
        building += built - start
        sending += time.perf_counter() - built
with open(times, "w") as f:
    f.write("%.6f %.6f\n" % (building, sending))
)py";

// The script's own start-up: the interpreter and its imports, no mail.
double pythonStartup(const fs::path& script) {
  std::vector<double> t;
  for (int i = 0; i < 5; ++i)
    t.push_back(timed([&] {
      if (run({"python3", script.string(), "--startup"}) != 0) throw Failure("python3 does not start");
    }));
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

struct PeerTimes {
  double total = 0;     // start-up taken off
  double building = 0;  // of it, building the mails (as the script timed it)
};

PeerTimes sendPython(const Options& o, const Servers& s, const fs::path& script, const fs::path& peerList,
                     double startup) {
  const std::string host = s.smtp.substr(0, s.smtp.rfind(':'));
  const fs::path times = fs::path(o.work) / "peer-times.txt";
  std::vector<std::string> args = {"python3",         script.string(), host, s.port(s.smtp), s.address(kSender),
                                   s.address(kCurl), peerList.string(), times.string()};
  int rc = 0;
  PeerTimes t;
  t.total = std::max(0.0, timed([&] { rc = run(args); }) - startup);
  if (rc != 0) throw Failure("the smtplib script failed");
  double sending = 0;
  if (std::ifstream in(times); !(in >> t.building >> sending)) throw Failure("the smtplib script wrote no times");
  waitForMessages(userMaildir(s, kCurl), size_t(o.mails));
  return t;
}

double receiveOurs(const Options& o, const Servers& s, const Library& lib, int tag) {
  fs::path folder = fs::path(o.work) / ("receiver-" + std::to_string(tag));
  data::makeInstallation(folder);
  const std::string data = folderPrefix(folder / "Data"), attach = folderPrefix(folder / "tmpin");
  const std::string& pw = s.passwords.at(kOurs);
  int32_t got = 0;
  const std::string host = o.imap ? "imap://" + s.imap : s.pop3;
  double t = timed(
      [&] { got = lib.receive(data.c_str(), "InBox.Dat", attach.c_str(), host.c_str(), kOurs, pw.c_str()); });
  if (got != o.mails)
    throw Failure("ReceiveMail stored " + std::to_string(got) + " mails, expected " + std::to_string(o.mails));
  // Every attachment arrived whole.
  int whole = 0;
  for (auto& e : fs::directory_iterator(folder / "tmpin"))
    whole += e.is_regular_file() && e.file_size() == std::uintmax_t(o.attachBytes);
  if (whole != o.mails) throw Failure("ReceiveMail stored " + std::to_string(whole) + " whole attachments");
  if (!messageFiles(userMaildir(s, kOurs)).empty()) throw Failure("ReceiveMail left mails on the server");
  return t;
}

double receiveGetmail(const Options& o, const Servers& s, int tag) {
  fs::path dir = fs::path(o.work) / ("getmail-" + std::to_string(tag));
  fs::path maildir = dir / "Maildir";
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir / sub);
  // getmail refuses to deliver as root; as root it delivers as `user`.
  std::string user;
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("nobody");
    if (!pw) throw Failure("no user nobody for getmail to deliver as");
    user = "nobody";
    for (const fs::path& p : {maildir, maildir / "cur", maildir / "new", maildir / "tmp"})
      if (chown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw Failure("cannot hand " + p.string() + " to nobody");
  }
  fs::path rc = dir / "getmailrc";
  {
    std::ofstream out(rc);
    out << "[retriever]\ntype = " << (o.imap ? "SimpleIMAPRetriever" : "SimplePOP3Retriever")
        << "\nserver = 127.0.0.1\nport = " << s.port(o.imap ? s.imap : s.pop3)
        << "\nusername = " << kTheirs << "\npassword = " << s.passwords.at(kTheirs) << "\ntimeout = 20\n"
        << "[destination]\ntype = Maildir\npath = " << maildir.string() << "/\n"
        << (user.empty() ? "" : "user = " + user + "\n")
        << "[options]\nverbose = 0\nread_all = true\ndelete = true\n";
  }
  int rcode = 0;
  double t = timed([&] { rcode = run({"getmail", "--getmaildir=" + dir.string(), "--rcfile=" + rc.string()}); });
  if (rcode != 0) throw GetmailFailure("getmail failed with status " + std::to_string(rcode));
  if (size_t n = messageFiles(maildir).size(); n != size_t(o.mails))
    throw Failure("getmail stored " + std::to_string(n) + " mails, expected " + std::to_string(o.mails));
  if (!messageFiles(userMaildir(s, kTheirs)).empty()) throw Failure("getmail left mails on the server");
  return t;
}

std::string fixed2(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Rounds of the same rows sent plain and signed+encrypted, alternating which
// goes first, each into an emptied mailbox (kTheirs: the tests read kOurs).
int smimeAgainstPlain(const Options& o, const Servers& s, const Library& lib, const fs::path& attachDir) {
  const fs::path partnerFolder = fs::path(o.work) / "partner";
  trust::ensureOwnKey(partnerFolder, {"Partner Ltd", s.address(kTheirs)});
  const trust::Certificate partner = trust::ownCertificate(partnerFolder);
  std::printf("SendMail signed and encrypted (pinned partner, RSA 3072, AES-256) against plain: %d mails, each "
              "with a %d-byte attachment, %d rounds; cpu: SendMail's own CPU time\n\n%-6s %-10s %10s %10s %10s %10s %14s "
              "%14s\n",
              o.mails, o.attachBytes, o.rounds, "round", "first", "plain s", "smime s", "cpu plain", "cpu smime",
              "size plain B", "size smime B");
  std::vector<double> plainT, smimeT;
  int tag = 0;
  for (int round = 1; round <= o.rounds; ++round) {
    const bool plainFirst = round % 2 == 1;
    double t[2] = {0, 0}, cpu[2] = {0, 0};
    std::uintmax_t size[2] = {0, 0};
    for (int side : {plainFirst ? 0 : 1, plainFirst ? 1 : 0}) {
      emptyMailbox(userMaildir(s, kTheirs));
      t[side] = sendOurs(o, s, lib, attachDir, ++tag, side ? &partner : nullptr, kTheirs, &cpu[side]);
      size[side] = meanSize(messageFiles(userMaildir(s, kTheirs)));
      fs::remove_all(fs::path(o.work) / ("sender-" + std::to_string(tag)));
    }
    plainT.push_back(t[0]);
    smimeT.push_back(t[1]);
    std::printf("%-6d %-10s %10.3f %10.3f %10.3f %10.3f %14ju %14ju\n", round, plainFirst ? "plain" : "smime", t[0],
                t[1], cpu[0], cpu[1], size[0], size[1]);
    std::fflush(stdout);
  }
  emptyMailbox(userMaildir(s, kTheirs));
  lib.set("KeyFolder", "");
  const double plain = median(plainT), smime = median(smimeT);
  const bool met = smime <= 1.25 * plain;
  bench::figure("mailbox: SMTP send of " + std::to_string(o.mails) + " documents signed and encrypted, against plain",
                fixed2(smime / plain) + "x (smime " + bench::describe(bench::spread(smimeT), 1, "s") + ", plain " +
                    bench::describe(bench::spread(plainT), 1, "s") + ")",
                "<= 1.25x", met);
  return met ? 0 : 1;
}

bool parseArgs(int argc, char** argv, Options& o) {
  const char* env = std::getenv("PARCELINK_MAIL_ENV");
  o.envFile = env && *env ? env : "/tmp/parcelink-mail-servers.env";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* key) -> const char* {
      std::string k = std::string("--") + key + "=";
      return a.rfind(k, 0) == 0 ? argv[i] + k.size() : nullptr;
    };
    const char* v = nullptr;
    if ((v = value("env"))) o.envFile = v;
    else if ((v = value("library"))) o.library = v;
    else if ((v = value("work"))) o.work = v;
    else if ((v = value("mails"))) o.mails = std::atoi(v);
    else if ((v = value("attach-bytes"))) o.attachBytes = std::atoi(v);
    else if ((v = value("rounds"))) o.rounds = std::atoi(v);
    else if (a == "--send-only") o.sendOnly = true;
    else if (a == "--smime") o.smime = true;
    else if ((v = value("protocol")) && (std::string(v) == "imap" || std::string(v) == "pop3"))
      o.imap = std::string(v) == "imap";
    else {
      std::fprintf(stderr,
                   "usage: %s --work=DIR [--env=FILE] [--library=SO] [--mails=200] [--attach-bytes=51200] "
                   "[--rounds=5] [--protocol=pop3|imap] [--send-only] [--smime]\n",
                   argv[0]);
      return false;
    }
  }
  if (o.work.empty() || o.mails < 1 || o.mails > 10000 || o.attachBytes < 1 || o.rounds < 1 || o.rounds > 50) {
    std::fprintf(stderr, "%s: --work is required; mails 1..10000, rounds 1..50\n", argv[0]);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseArgs(argc, argv, o)) return 2;
  try {
    const Servers s = readServers(o.envFile);
    if (o.imap && s.imap.empty()) throw Failure("the mail servers run without IMAP: restart them with scripts/mail-servers.sh");
    Library lib(o.library);

    // Inputs shared by every round: the attachment files, which the out-box
    // rows name and the peer reads.
    fs::path attachDir = fs::path(o.work) / "attachments";
    fs::create_directories(attachDir);
    for (int i = 0; i < o.mails; ++i)
      std::ofstream(attachDir / attachmentName(i), std::ios::binary) << attachmentBytes(i, o.attachBytes);
    const fs::path peerList = fs::path(o.work) / "peer-mails.tsv";
    writePeerList(peerList, attachDir, o.mails);

    if (o.sendOnly) {
      emptyMailbox(userMaildir(s, kOurs));
      std::printf("SendMail alone: %.3f s\n", sendOurs(o, s, lib, attachDir, 0));
      // One of them as delivered, to compare with the peer's.
      const fs::path sample = fs::path(o.work) / "sent-sample.eml";
      fs::copy_file(messageFiles(userMaildir(s, kOurs)).front(), sample, fs::copy_options::overwrite_existing);
      std::printf("one of them as delivered: %s\n", sample.c_str());
      emptyMailbox(userMaildir(s, kOurs));
      return 0;
    }
    if (o.smime) return smimeAgainstPlain(o, s, lib, attachDir);
    const fs::path script = fs::path(o.work) / "send.py";
    std::ofstream(script) << kSmtplibScript;
    const double startup = pythonStartup(script);
    std::printf("Mail library against Python smtplib and getmail: %d mails, each with a %d-byte attachment, %d "
                "rounds; python start-up %.3f s taken off\n",
                o.mails, o.attachBytes, o.rounds, startup);
    std::printf("servers: OpenSMTPD %s -> Dovecot, %s %s (loopback)\n\n", s.smtp.c_str(), o.imap ? "IMAP" : "POP3",
                (o.imap ? s.imap : s.pop3).c_str());
    std::printf("%-6s %-11s %12s %12s %12s %14s %12s %14s %12s\n", "round", "first", "SendMail s", "smtplib s",
                "building s", "size ours B", "size peer B", "ReceiveMail s", "getmail s");

    std::vector<double> sendOursT, sendPeerT, peerBuildingT, recvOursT, recvGetmailT;
    // Each attempt at a round gets folders of its own.
    int attempt = 0, repeated = 0;
    for (int round = 1; round <= o.rounds; ++round) {
      const int tag = ++attempt;
      for (const char* u : {kOurs, kCurl, kTheirs}) emptyMailbox(userMaildir(s, u));
      const bool oursFirst = round % 2 == 1;

      double so = 0;
      PeerTimes sc;
      if (oursFirst) {
        so = sendOurs(o, s, lib, attachDir, tag);
        sc = sendPython(o, s, script, peerList, startup);
      } else {
        sc = sendPython(o, s, script, peerList, startup);
        so = sendOurs(o, s, lib, attachDir, tag);
      }
      // Both maildirs are complete here (the send steps waited for delivery).
      const auto oursDelivered = messageFiles(userMaildir(s, kOurs));
      const auto curlDelivered = messageFiles(userMaildir(s, kCurl));
      const auto sizeOurs = meanSize(oursDelivered), sizeCurl = meanSize(curlDelivered);

      // The mails SendMail sent, as delivered, are what both receivers fetch:
      // identical copies freshly put into two mailboxes, so that Dovecot indexes
      // each side's mailbox on its first login alike.
      std::vector<fs::path> mails;
      fs::path keep = fs::path(o.work) / ("delivered-" + std::to_string(tag));
      fs::create_directories(keep);
      for (const auto& f : oursDelivered) {
        mails.push_back(keep / f.filename());
        fs::copy_file(f, mails.back());
      }
      for (const char* u : {kOurs, kCurl, kTheirs}) emptyMailbox(userMaildir(s, u));
      copyInto(mails, userMaildir(s, kOurs));
      copyInto(mails, userMaildir(s, kTheirs));

      double ro = 0, rg = 0;
      try {
        if (oursFirst) {
          ro = receiveOurs(o, s, lib, tag);
          rg = receiveGetmail(o, s, tag);
        } else {
          rg = receiveGetmail(o, s, tag);
          ro = receiveOurs(o, s, lib, tag);
        }
      } catch (const GetmailFailure& e) {
        if (++repeated > o.rounds) throw;
        std::printf("%-6d %s; the round is repeated\n", round, e.what());
        --round;
        continue;
      }
      sendOursT.push_back(so);
      sendPeerT.push_back(sc.total);
      peerBuildingT.push_back(sc.building);
      recvOursT.push_back(ro);
      recvGetmailT.push_back(rg);
      std::printf("%-6d %-11s %12.3f %12.3f %12.3f %14ju %12ju %14.3f %12.3f\n", round,
                  oursFirst ? "ours" : "theirs", so, sc.total, sc.building, sizeOurs, sizeCurl, ro, rg);
      std::fflush(stdout);
      // The round's mails and installations are tens of megabytes.
      for (const char* name : {"delivered-", "sender-", "receiver-", "getmail-"})
        fs::remove_all(fs::path(o.work) / (name + std::to_string(tag)));
    }

    const double so = median(sendOursT), sc = median(sendPeerT), ro = median(recvOursT), rg = median(recvGetmailT);
    const bool sendMet = so <= sc, recvMet = ro <= 1.5 * rg;
    std::printf("\n%-34s %9s %9s  %-22s %-24s %s\n", "median of the rounds", "ours s", "theirs s", "ratio",
                "goal", "result");
    std::printf("%-34s %9.3f %9.3f  %-22s %-24s %s\n", "send: SendMail vs smtplib", so, sc,
                (fixed2(so / sc) + "x its time").c_str(), "at most 1.0x its time", sendMet ? "met" : "MISSED");
    // How much of the peer's time its email package takes, for reading the
    // figure: smtplib's conversation alone is not the goal, but it is shown.
    std::vector<double> peerTalking;
    for (size_t i = 0; i < sendPeerT.size(); ++i) peerTalking.push_back(std::max(0.0, sendPeerT[i] - peerBuildingT[i]));
    const double pt = median(peerTalking);
    std::printf("%-34s %9s %9.3f  %-22s (smtplib building the mails: %.3f s)\n", "  smtplib without building", "", pt,
                (fixed2(so / pt) + "x its time").c_str(), median(peerBuildingT));
    std::printf("%-34s %9.3f %9.3f  %-22s %-24s %s\n",
                o.imap ? "receive over IMAP: ours vs getmail" : "receive: ReceiveMail vs getmail", ro, rg,
                (fixed2(ro / rg) + "x its time").c_str(), "at most 1.5x its time", recvMet ? "met" : "MISSED");
    bench::figure("mailbox: SMTP send, " + std::to_string(o.mails) + " mails, against Python smtplib on one connection",
                  fixed2(so / sc) + "x (ours " + bench::describe(bench::spread(sendOursT), 1, "s") + ", smtplib " +
                      bench::describe(bench::spread(sendPeerT), 1, "s") + ")",
                  "<= 1.0x", sendMet);
    bench::figure(std::string("mailbox: ") + (o.imap ? "IMAP" : "POP3") + " receive, " + std::to_string(o.mails) +
                      " mails, against getmail",
                  fixed2(ro / rg) + "x (ours " + bench::describe(bench::spread(recvOursT), 1, "s") + ", getmail " +
                      bench::describe(bench::spread(recvGetmailT), 1, "s") + ")",
                  "<= 1.5x", recvMet);
    for (const char* u : {kOurs, kCurl, kTheirs}) emptyMailbox(userMaildir(s, u));
    return sendMet && recvMet ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mail_bench: %s\n", e.what());
    return 2;
  }
}
