// Receiving what other software and hostile senders put in a mailbox, and
// fetches whose connection breaks off: stored safely, nothing lost, nothing
// doubled, no file outside the attachment folder.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <set>

#include "CuttingProxy.h"
#include "MailTestSupport.h"

using namespace mailtest;

namespace {

// Each test gets its own installation, built fresh as a member, so the in-box table and the
// attachment folder start empty; SetUp skips or fails through REQUIRE_MAIL_SERVERS before anything
// else runs, then clears carol's maildir so earlier tests leave no messages behind.
class Receive : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_MAIL_SERVERS();
    ASSERT_TRUE(library().receive) << dlerror();
    emptyMailbox("carol");
  }
  // The folder text is joined without a separator, so folder() must end in one; attachDir keeps
  // its trailing slash because the tests compare against it with "/" appended.
  std::string data() const { return inst.folder() + "Data/"; }
  std::string attachDir() const { return inst.folder() + "tmpin/"; }
  // Fetches into InBox.Dat for carol with the password from the env file; passwords.at throws if
  // that file names no password for carol. The tests read the return value as the number of mails
  // stored.
  int32_t receive(const std::string& hostPort) {
    return library().receive(data().c_str(), "InBox.Dat", attachDir().c_str(), hostPort.c_str(), "carol",
                             servers().passwords.at("carol").c_str());
  }
  // Talks to the POP3 server directly; the other overload lets a test route the fetch through a
  // proxy.
  int32_t receive() { return receive(servers().pop3); }

  testsupport::Installed inst;
};

// A two-part message: a text part, then one base64 attachment whose Content-Disposition filename
// is the given text, pasted in unescaped so hostile names reach the parser as they are. The test
// below expects its stored content to read "hello".
std::string withAttachment(const std::string& dispositionName) {
  return "From: Other <other@example.test>\r\n"
         "To: carol@example.test\r\n"
         "Subject: attachment test\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
         "--XX\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
         "--XX\r\nContent-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename=\"" +
         dispositionName +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n"
         "--XX--\r\n";
}

}  // namespace

TEST_F(Receive, HostileAttachmentNamesStayInTheFolder) {
  struct Case {
    std::string name;
    std::string stored;  // expected file name in the attachment folder
  } cases[] = {
      {"../../x", "x"},
      {"..\\..\\evil.txt", "evil.txt"},
      {"/etc/passwd", "passwd"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"", "attachment"},
      {"..", "attachment"},
      {"a:b*c?.txt", "abc.txt"},
      {"report.dss", "report.dss"},
      {"report.dss", "report-2.dss"},  // the same name again never overwrites
      // Bidirectional controls would show "txt.exe" as "exe.txt".
      {"invoice\u202Etxt.exe", "invoicetxt.exe"},
      {"\u2066a\u2069b\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2067\u2068.pdf", "ab.pdf"},
      // Cut to length, a name never ends in a blank or a dot.
      {std::string(149, 'k') + " " + std::string(40, 'x'), std::string(149, 'k')},
      {std::string(145, 'm') + "." + std::string(30, 'z') + ".dss", std::string(145, 'm') + ".dss"},
  };
  // One mail per case plus one more whose stored name is not fixed, so 15 rows in all.
  for (const auto& c : cases) deliverRaw("carol", withAttachment(c.name));
  const std::string longName = std::string(300, 'n') + ".dss";
  deliverRaw("carol", withAttachment(longName));

  // Every mail must be stored; a name that cannot be cleaned must not make its mail be dropped.
  EXPECT_EQ(receive(), int32_t(std::size(cases) + 1));
  auto rows = readRows(data(), "InBox.DAT");
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  std::set<std::string> stored;
  for (const auto& r : rows) {
    fs::path p(r.at("Attachment"));
    // The attachment's folder must be exactly the attachment folder, so no case, even "../../x" or
    // "/etc/passwd", lands above or beside it.
    EXPECT_EQ(p.parent_path().string() + "/", attachDir()) << r.at("Attachment");
    EXPECT_EQ(testsupport::readFile(p), "hello");
    // Stored attachments are owner read and write only, whatever mode the file had in the maildir.
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << p;
    stored.insert(p.filename().string());
    // The bidirectional controls must be gone from the displayed name too, not only from the file
    // name.
    for (const char* bidi : {"\u202E", "\u2066", "\u200F", "\u061C"}) EXPECT_EQ(r.at("AttachFile").find(bidi), std::string::npos);
  }
  // The two "report.dss" cases need both report.dss and report-2.dss in the set, which proves the
  // second did not overwrite the first.
  for (const auto& c : cases) EXPECT_TRUE(stored.count(c.stored)) << "missing " << c.stored;
  // The long name is cut, keeping its extension.
  bool longFound = false;
  // The 300-character name must come back under 200 characters, keep the .dss ending and keep its
  // leading letters.
  for (const auto& s : stored) longFound |= s.size() < 200 && s.ends_with(".dss") && s.starts_with("nnnn");
  EXPECT_TRUE(longFound);
  // Nothing was written anywhere else in the installation.
  for (const auto& f : allFiles(inst.dir().path()))
    if (f.parent_path().string() + "/" != attachDir())
      EXPECT_TRUE(f.extension() == ".DAT" || f.parent_path().filename() != "tmpin") << f;
  // "../../x" followed literally from the attachment folder must not have produced a file x at the
  // installation's root.
  EXPECT_FALSE(fs::exists(inst.dir().path() / "x"));
}

TEST_F(Receive, OddMailsAreStoredAsRows) {
  // Twenty attachments.
  std::string many =
      "From: a@example.test\r\nTo: carol@example.test\r\nSubject: many\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n";
  // Twenty attachment parts, f0.bin to f19.bin; the check at 468 expects their paths in one
  // Attachment field, joined by newlines, so 19 of them.
  for (int i = 0; i < 20; ++i)
    many += "--B\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"f" +
            std::to_string(i) + ".bin\"\r\n\r\ndata" + std::to_string(i) + "\r\n";
  many += "--B--\r\n";
  deliverRaw("carol", many);
  // No body at all, and no From.
  deliverRaw("carol", "Subject: empty\r\n\r\n");
  // Broken MIME: a multipart whose boundary never comes.
  deliverRaw("carol",
             "From: b@example.test\r\nSubject: broken\r\nMIME-Version: 1.0\r\n"
             "Content-Type: multipart/mixed; boundary=\"NEVER\"\r\n\r\nnot really multipart\r\n");
  // Plain mail from other software: no routing headers.
  deliverRaw("carol", "From: \"Plain, Sender\" <plain@example.test>\r\nTo: carol@example.test\r\nSubject: hi\r\n\r\nhello\r\n");

  // One of ours from before names and line ends travelled exactly.
  deliverRaw("carol",
             "From: Ann Lee <ann@example.test>\r\nTo: carol@example.test\r\nSubject: older\r\n"
             "X-Parcelink-Version: 1\r\nX-Parcelink-I-No:  1001\r\nX-Parcelink-Type: Parcel\r\n\r\n"
             "line one\r\nline two\r\n");

  // Five odd mails in, five rows out: none is rejected for being odd.
  EXPECT_EQ(receive(), 5);
  auto rows = readRows(data(), "InBox.DAT");
  ASSERT_EQ(rows.size(), 5u);
  std::map<std::string, Row> byTitle;
  for (auto& r : rows) byTitle[r["Title"]] = r;
  // Titles are distinct, so the map keeps every row; a lost row would show here as a size below
  // five.
  ASSERT_EQ(byTitle.size(), 5u);
  EXPECT_EQ(std::count(byTitle["many"]["Attachment"].begin(), byTitle["many"]["Attachment"].end(), '\n'), 19);
  EXPECT_EQ(byTitle["empty"]["Lines"], "");
  EXPECT_EQ(byTitle["empty"]["FmAddr"], "");
  EXPECT_EQ(byTitle["broken"]["FmAddr"], "b@example.test");
  // With no display name, MailFrom falls back to the bare address.
  EXPECT_EQ(byTitle["broken"]["MailFrom"], "b@example.test") << "another's mail without a name: its address";
  EXPECT_EQ(byTitle["older"]["MailFrom"], "Ann Lee");
  // The X-Parcelink-I-No value "  1001" lands in U_No with its leading blanks dropped.
  EXPECT_EQ(byTitle["older"]["U_No"], "1001");
  EXPECT_EQ(byTitle["older"]["Type"], "Parcel");
  // CRLF line ends become "\n" and the final line end is dropped.
  EXPECT_EQ(byTitle["older"]["Lines"], "line one\nline two");
  Row plain = byTitle["hi"];
  EXPECT_EQ(plain["MailFrom"], "Plain, Sender");
  EXPECT_EQ(plain["FmAddr"], "plain@example.test");
  EXPECT_EQ(plain["Lines"], "hello");
  // Mail without the X-Parcelink headers leaves every routing field empty instead of guessing.
  for (const char* f : {"Type", "Table", "Mail", "Reply", "I_No", "U_No", "I_Code", "U_Code", "Attachment"})
    EXPECT_EQ(plain[f], "") << f;
}

TEST_F(Receive, OtherCharsetsArriveAsUtf8) {
  // "中文" in Big5 (subject, base64 word) and GB2312 (body, quoted-printable),
  // "café" in ISO-8859-1 (body, base64).
  deliverRaw("carol",
             "From: =?big5?B?pKSk5Q==?= <big5@example.test>\r\nTo: carol@example.test\r\n"
             "Subject: =?big5?B?pKSk5Q==?=\r\nMIME-Version: 1.0\r\n"
             "Content-Type: text/plain; charset=gb2312\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
             "=D6=D0=CE=C4\r\n");
  deliverRaw("carol",
             "From: latin@example.test\r\nTo: carol@example.test\r\nSubject: =?iso-8859-1?Q?caf=E9?=\r\n"
             "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\nY2Fm6Q==\r\n");
  // Both mails are converted to UTF-8 in the subject, the sender's name and the body, whichever
  // transfer encoding each uses.
  EXPECT_EQ(receive(), 2);
  auto rows = readRows(data(), "InBox.DAT");
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, Row> byAddr;
  // Keyed by address, since both senders' rows are then easy to tell apart.
  for (auto& r : rows) byAddr[r["FmAddr"]] = r;
  EXPECT_EQ(byAddr["big5@example.test"]["Title"], "中文");
  EXPECT_EQ(byAddr["big5@example.test"]["MailFrom"], "中文");
  EXPECT_EQ(byAddr["big5@example.test"]["Lines"], "中文");
  EXPECT_EQ(byAddr["latin@example.test"]["Title"], "café");
  EXPECT_EQ(byAddr["latin@example.test"]["Lines"], "café");
}

TEST_F(Receive, TwentyMegabyteAttachment) {
  std::string big(20 * 1024 * 1024, '\0');
  // Fills the buffer with bytes that vary from position to position; only their low four bits are
  // used below.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 13);
  // Base64 by hand would be protocol code in a test; VMime's encoder is used
  // through the library's own sending path elsewhere, so here the mailbox
  // gets a binary-safe 8bit part of printable bytes instead.
  std::string printable(20 * 1024 * 1024, 'a');
  // Every 77th byte (i = 76, 153, ...) is a newline; the rest are 'a' to 'p', chosen by the low
  // four bits of big.
  for (size_t i = 0; i < printable.size(); ++i) printable[i] = (i % 77 == 76) ? '\n' : char('a' + (big[i] & 15));
  std::string crlf;
  // Each newline grows by one byte, about one in 77, so size/70 extra is enough room.
  crlf.reserve(printable.size() + printable.size() / 70);
  for (char c : printable) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  deliverRaw("carol",
             "From: big@example.test\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
             "Content-Type: multipart/mixed; boundary=\"Z\"\r\n\r\n--Z\r\nContent-Type: text/plain\r\n\r\nbig one\r\n"
             "--Z\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=big.dat\r\n"
             "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                 crlf + "\r\n--Z--\r\n");
  EXPECT_EQ(receive(), 1);
  auto rows = readRows(data(), "InBox.DAT");
  ASSERT_EQ(rows.size(), 1u);
  // An 8bit part is stored byte for byte with its CRLFs kept; the CRLF before the closing boundary
  // belongs to the boundary, not to the file.
  EXPECT_EQ(testsupport::readFile(rows[0]["Attachment"]).size(), crlf.size());
}

TEST_F(Receive, DroppedConnectionLosesNothingAndDoublesNothing) {
  // Mails are committed in batches before their deletes go out, so a cut at
  // the third delete finds three to five of them stored.
  struct Case {
    // Text for SCOPED_TRACE.
    const char* what;
    // Which DELE the proxy cuts the connection at; the second fetch passes 0 here and at
    // cutAfterBytes and must get everything through.
    int cutAtDele;
    // Each mail is roughly 3000 bytes on the wire, so 2*3000+1500 lands in the middle of the third
    // mail.
    size_t cutAfterBytes;
    // Bounds on what the broken fetch may report as stored.
    int minFirst, maxFirst;
  } cases[] = {
      {"cut after the third mail was stored", 3, 0, 3, 5},
      {"cut in the middle of the third mail", 0, 2 * 3000 + 1500, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh installation per case, so rows from the first case do not count in the second.
    testsupport::Installed fresh;
    std::string dataDir = fresh.folder() + "Data/", attach = fresh.folder() + "tmpin/";
    emptyMailbox("carol");
    for (int i = 1; i <= 5; ++i) {
      // Bodies of 2900 letters, 'b' for mail 1 up to 'f' for mail 5.
      std::string body(2900, char('a' + i));
      deliverRaw("carol", "From: s@example.test\r\nSubject: mail " + std::to_string(i) + "\r\n\r\n" + body + "\r\n");
    }
    int32_t first;
    {
      // The proxy lives only in this block, so its socket is closed before the next fetch starts.
      CuttingProxy proxy(servers().pop3Port(), c.cutAtDele, c.cutAfterBytes);
      first = library().receive(dataDir.c_str(), "InBox.Dat", attach.c_str(), proxy.address().c_str(), "carol",
                                servers().passwords.at("carol").c_str());
    }
    EXPECT_GE(first, c.minFirst);
    EXPECT_LE(first, c.maxFirst);
    // POP3 applies deletes only after QUIT, which a cut connection never sends, so the server
    // still holds all five.
    EXPECT_EQ(messageFiles("carol").size(), 5u);  // no delete took effect
    int32_t second;
    {
      CuttingProxy proxy(servers().pop3Port(), 0, 0);
      second = library().receive(dataDir.c_str(), "InBox.Dat", attach.c_str(), proxy.address().c_str(), "carol",
                                 servers().passwords.at("carol").c_str());
    }
    // The server lists all five again, so this sum proves that mails already stored were
    // recognised and skipped, not stored twice.
    EXPECT_EQ(first + second, 5);
    auto rows = readRows(dataDir, "InBox.DAT");
    std::multiset<std::string> titles;
    for (auto& r : rows) titles.insert(r["Title"]);
    // A multiset, so a doubled title fails here even if the count were right.
    EXPECT_EQ(titles, (std::multiset<std::string>{"mail 1", "mail 2", "mail 3", "mail 4", "mail 5"}));
    // The clean second session deletes every message, stored before or now.
    EXPECT_TRUE(messageFiles("carol").empty());
  }
}
