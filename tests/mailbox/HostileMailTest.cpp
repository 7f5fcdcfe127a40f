// Mails built to break the receive: each is stored (whole, with the reason,
// when it cannot be taken apart), deleted on the server, and never keeps the
// genuine mail behind it from arriving.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "MailTestSupport.h"

using namespace mailtest;

namespace {

constexpr const char* kUser = "hank";

// Fixture for one mailbox, `hank`, fetched over POP3 into a single installation.
class HostileMail : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_MAIL_SERVERS();
    ASSERT_TRUE(library().receive) << dlerror();
    emptyMailbox(kUser);
  }
  std::string data() const { return inst.folder() + "Data/"; }
  fs::path attachDir() const { return inst.folder() + "tmpin"; }
  int32_t receive() {
    return library().receive(data().c_str(), "InBox.Dat", (attachDir().string() + "/").c_str(),
                             servers().pop3.c_str(), kUser, servers().passwords.at(kUser).c_str());
  }
  // Receives what was delivered, behind it one genuine mail, and checks that
  // the genuine one arrived whole and the server keeps nothing. Returns the
  // other rows, by Title.
  std::map<std::string, Row> receiveWithGenuineBehind(size_t hostile) {
    // The genuine mail is delivered after the hostile ones, so it sits behind them in the mailbox
    // and must still be stored.
    deliverRaw(kUser, "From: partner@example.test\r\nTo: hank@example.test\r\nSubject: genuine\r\n\r\nstill here\r\n");
    EXPECT_EQ(receive(), int32_t(hostile + 1)) << library().why();
    // A refused mail is noted on its own row; the fetch as a whole reports no error.
    EXPECT_EQ(library().why(), "");
    // Refused mails are deleted from the server just like stored ones.
    EXPECT_TRUE(messageFiles(kUser).empty());
    std::map<std::string, Row> byTitle;
    for (auto& r : readRows(data(), "InBox.DAT")) byTitle[r["Title"]] = r;
    EXPECT_EQ(byTitle["genuine"]["Lines"], "still here");
    EXPECT_EQ(byTitle["genuine"]["MailNote"], "");
    // Rows are keyed by Title, so each hostile mail needs its own subject for the size check to
    // hold.
    byTitle.erase("genuine");
    EXPECT_EQ(byTitle.size(), hostile);
    return byTitle;
  }

  testsupport::Installed inst;
};

// Splits a newline-separated field; `getline` drops a final empty piece, so "a\nb\n" and "a\nb"
// both give two entries.
std::vector<std::string> lines(const std::string& memo) {
  std::vector<std::string> out;
  std::stringstream ss(memo);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

// The mail as delivered, without printing megabytes (and diffing them) when
// it differs. POP3 hands a mail over without its last line end.
void expectSameBytes(const std::string& file, std::string expected) {
  if (expected.ends_with("\r\n")) expected.resize(expected.size() - 2);
  const std::string got = testsupport::readFile(file);
  EXPECT_EQ(got.size(), expected.size()) << file;
  // `EXPECT_TRUE` on `==` prints only the file name when the bytes differ.
  EXPECT_TRUE(got == expected) << file;
}

// A refused mail: its header fields kept, the mail itself the one file.
void expectKeptWhole(const Row& row, const std::string& raw, const std::string& why) {
  // A refused mail still has its From address read, stores nothing in Lines, and lists
  // `message.eml` as its only file.
  EXPECT_EQ(row.at("MailNote"), why);
  EXPECT_EQ(row.at("FmAddr"), "attacker@example.test");
  EXPECT_EQ(row.at("AttachFile"), "message.eml");
  EXPECT_EQ(row.at("Lines"), "");
  expectSameBytes(row.at("Attachment"), raw);
}

std::string header(const std::string& subject) {
  // Ends without the blank line that closes the header; each caller adds its own Content-Type or a
  // bare CRLF.
  return "From: attacker@example.test\r\nTo: hank@example.test\r\nSubject: " + subject + "\r\nMIME-Version: 1.0\r\n";
}

// Each level a multipart whose one part is the next; without a boundary
// parameter the parser takes the first "--" line as the boundary.
std::string nestedMail(const std::string& subject, int levels, bool boundaryParameter = true) {
  // With levels=2 this gives a `b0` multipart whose one part is a `b1` multipart whose one part is
  // the text. No closing delimiters are written.
  std::string raw = header(subject);
  raw.reserve(size_t(levels) * 60);
  for (int i = 0; i < levels; ++i) {
    const std::string b = "b" + std::to_string(i);
    raw += "Content-Type: multipart/mixed" + (boundaryParameter ? "; boundary=\"" + b + "\"" : "") + "\r\n\r\n--" +
           b + "\r\n";
  }
  return raw + "Content-Type: text/plain\r\n\r\ndeep inside\r\n";
}

std::string nestedMail(int levels) { return nestedMail("nested " + std::to_string(levels), levels); }

// Parts are always delimited by `--B`, whatever `boundaryParameter` says, so a parameter other
// than plain `B` makes the boundary unclear.
std::string multipart(const std::string& subject, const std::string& boundaryParameter, int parts,
                      const std::string& part) {
  std::string raw = header(subject) + "Content-Type: multipart/mixed; boundary=" + boundaryParameter + "\r\n\r\n";
  for (int i = 0; i < parts; ++i) raw += "--B\r\n" + part;
  return raw + "--B--\r\n";
}

std::string withAttachments(const std::string& subject, const std::vector<std::pair<std::string, std::string>>& files,
                            const std::string& body = "see attached\r\n", const std::string& bodyEncoding = "7bit") {
  std::string raw = "From: attacker@example.test\r\nTo: hank@example.test\r\nSubject: " + subject +
                    "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
                    "--XX\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: " +
                    bodyEncoding + "\r\n\r\n" + body + "\r\n";
  for (const auto& [name, encoded] : files) {
    // `rfind` from position 0 is a prefix test. The `qp:` prefix picks quoted-printable and is
    // stripped before the text goes in.
    const bool qp = encoded.rfind("qp:", 0) == 0;
    raw += "--XX\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\nContent-Transfer-Encoding: " + (qp ? "quoted-printable" : "base64") + "\r\n\r\n" +
           (qp ? encoded.substr(3) : encoded) + "\r\n";
  }
  return raw + "--XX--\r\n";
}

}  // namespace

TEST_F(HostileMail, DeeplyNestedMailIsKeptWhole) {
  std::map<std::string, std::string> raws;
  // Both depths lie far past the 32 levels that `LimitsDecideBeforeTheParserSeesAMail` accepts.
  for (int levels : {6000, 100000}) {
    raws["nested " + std::to_string(levels)] = nestedMail(levels);
    deliverRaw(kUser, raws["nested " + std::to_string(levels)]);
  }
  auto rows = receiveWithGenuineBehind(raws.size());
  for (const auto& [title, raw] : raws) {
    SCOPED_TRACE(title);
    expectKeptWhole(rows[title], raw, "Refused: nested too deep");
  }
}

TEST_F(HostileMail, LimitsDecideBeforeTheParserSeesAMail) {
  std::string longSubject;
  // 5000 folded lines of 63 bytes each make a Subject of 315000 bytes.
  for (int i = 0; i < 5000; ++i) longSubject += std::string(60, 'x') + "\r\n ";
  const std::string text = "Content-Type: text/plain\r\n\r\nx\r\n";
  // One multipart section nested inside a part. The 99 and 100 cases below show where the count of
  // such sections stops being accepted.
  const std::string inner = "Content-Type: multipart/alternative; boundary=\"I\"\r\n\r\n--I\r\n\r\nx\r\n--I--\r\n";
  struct Case {
    std::string title;
    std::string raw;
    const char* note;
  } cases[] = {
      {"at the depth limit", nestedMail("at the depth limit", 32), ""},
      {"past the depth limit", nestedMail("past the depth limit", 33), "Refused: nested too deep"},
      {"guessed boundaries", nestedMail("guessed boundaries", 40, false), "Refused: nested too deep"},
      {"many parts", multipart("many parts", "B", 1000, text), ""},
      {"too many parts", multipart("too many parts", "B", 1001, text), "Refused: too many parts"},
      {"many multipart sections", multipart("many multipart sections", "B", 99, inner), ""},
      {"too many multipart sections", multipart("too many multipart sections", "B", 100, inner),
       "Refused: too many parts"},
      {"escaped boundary", multipart("escaped boundary", "\"B\\x\"", 1, "\r\nx\r\n"), "Refused: unclear parts"},
      {"two boundaries", multipart("two boundaries", "B; boundary=C", 1, "\r\nx\r\n"), "Refused: unclear parts"},
      // Its Subject cannot be read either: the row has no title.
      {"", header(longSubject) + "\r\nbody\r\n", "Refused: header too long"},
  };
  for (const auto& c : cases) deliverRaw(kUser, c.raw);
  auto rows = receiveWithGenuineBehind(std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const Row& r = rows[c.title];
    if (std::string(c.note).empty()) {
      EXPECT_EQ(r.at("MailNote"), "");
      EXPECT_NE(r.at("AttachFile"), "message.eml");
    } else if (c.title.empty()) {
      EXPECT_EQ(r.at("MailNote"), c.note);
      EXPECT_EQ(r.at("FmAddr"), "");
      expectSameBytes(r.at("Attachment"), c.raw);
    } else {
      expectKeptWhole(r, c.raw, c.note);
    }
  }
  // At 32 levels the parser reaches the innermost text.
  EXPECT_EQ(rows["at the depth limit"]["Lines"], "deep inside");
}

TEST_F(HostileMail, ClashingNameGetsAFreeOneWhateverTheFolderHolds) {
  fs::create_directories(attachDir());
  // `report.dss` and `report-2.dss` through `report-10000.dss` already exist, so both incoming
  // copies must find a name beyond them.
  testsupport::writeFile(attachDir() / "report.dss", "earlier");
  for (int n = 2; n <= 10000; ++n) testsupport::writeFile(attachDir() / ("report-" + std::to_string(n) + ".dss"), "earlier");
  deliverRaw(kUser, withAttachments("clash", {{"report.dss", "aGVsbG8="}, {"report.dss", "aGVsbG8="}}));

  auto rows = receiveWithGenuineBehind(1);
  auto paths = lines(rows["clash"]["Attachment"]);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_NE(paths[0], paths[1]);
  for (const auto& p : paths) {
    EXPECT_EQ(testsupport::readFile(p), "hello") << p;
    EXPECT_TRUE(fs::path(p).filename().string().starts_with("report-")) << p;
    EXPECT_EQ(fs::path(p).extension(), ".dss");
  }
  EXPECT_EQ(rows["clash"]["AttachFile"], "report.dss\nreport.dss");
  // An existing file with a taken name is left as it was.
  EXPECT_EQ(testsupport::readFile(attachDir() / "report-10000.dss"), "earlier");
}

TEST_F(HostileMail, MoreAttachmentsThanTheMostAMailMayCarry) {
  struct Case {
    int files;
    const char* note;
  } cases[] = {{100, ""}, {101, "Refused: too many files"}};
  std::map<std::string, std::string> raws;
  for (const auto& c : cases) {
    // 100 copies of the same name and content; `aGVsbG8=` is base64 for "hello".
    std::vector<std::pair<std::string, std::string>> files(size_t(c.files), {"same.bin", "aGVsbG8="});
    raws[std::to_string(c.files)] = withAttachments(std::to_string(c.files), files);
    deliverRaw(kUser, raws[std::to_string(c.files)]);
  }
  auto rows = receiveWithGenuineBehind(std::size(cases));
  auto& taken = rows["100"];
  EXPECT_EQ(taken["MailNote"], "");
  EXPECT_EQ(lines(taken["Attachment"]).size(), 100u);
  EXPECT_EQ(taken["Lines"], "see attached\n");
  expectKeptWhole(rows["101"], raws["101"], "Refused: too many files");
  // Nothing of the refused mail but the mail itself is in the folder.
  EXPECT_EQ(allFiles(attachDir()).size(), 101u);
}

// Damage in the transfer encoding is noted on the row; the decoded file is
// still stored, and so is the mail as it came.
TEST_F(HostileMail, DamagedEncodingsAreNotedNotHidden) {
  struct Case {
    const char* what;
    std::string body, bodyEncoding, attachment;  // "qp:" before an attachment's text makes it quoted-printable
    const char* note;
  } cases[] = {
      {"sound base64 and quoted-printable", "caf=C3=A9 soft=\r\nbreak", "quoted-printable", "aGVs\r\nbG8=", ""},
      {"base64 outside the alphabet", "body", "7bit", "aGV*sbG8=", "Damaged base64"},
      {"base64 cut short", "body", "7bit", "aGVsbG8", "Damaged base64"},
      {"base64 data after its padding", "body", "7bit", "aGk=aGk=", "Damaged base64"},
      {"base64 with three pads", "body", "7bit", "aG===", "Damaged base64"},
      {"quoted-printable =ZZ in an attachment", "body", "7bit", "qp:a=ZZb", "Damaged quoted-printable"},
      {"quoted-printable =ZZ in the body", "a=ZZb", "quoted-printable", "aGVsbG8=", "Damaged quoted-printable"},
      {"quoted-printable cut after one digit", "body", "7bit", "qp:end=4", "Damaged quoted-printable"},
      {"base64 body with a stray character", "aGVs!bG8=", "base64", "aGVsbG8=", "Damaged base64"},
  };
  std::map<std::string, std::string> raws;
  for (const auto& c : cases) {
    raws[c.what] = withAttachments(c.what, {{"data.bin", c.attachment}}, c.body + "\r\n", c.bodyEncoding);
    deliverRaw(kUser, raws[c.what]);
  }
  auto rows = receiveWithGenuineBehind(std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Row& r = rows[c.what];
    EXPECT_EQ(r.at("MailNote"), c.note);
    auto names = lines(r.at("AttachFile"));
    auto paths = lines(r.at("Attachment"));
    ASSERT_EQ(paths.size(), names.size());
    // The decoded attachment comes first even when damaged. A damaged mail adds `message.eml` as a
    // second file.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "data.bin");
    if (std::string(c.note).empty()) {
      EXPECT_EQ(names.size(), 1u);
      EXPECT_EQ(testsupport::readFile(paths[0]), "hello");
      EXPECT_EQ(r.at("Lines"), "café softbreak\n");
    } else {
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[1], "message.eml");
      expectSameBytes(paths[1], raws[c.what]);
    }
  }
}

// An encoded word whose charset name holds a NUL: the converter would take
// the name up to the NUL (and leak with each mail); the text stays as sent.
TEST_F(HostileMail, CharsetNameThatIsNoPlainNameIsNotConverted) {
  // The NUL is added with `std::string(1, '\0')` because a string literal would end there.
  const std::string big5Word = "=?big5" + std::string(1, '\0') + "x?B?pKSk5Q==?=";
  deliverRaw(kUser, "From: attacker@example.test\r\nTo: " + big5Word +
                        " <hank@example.test>\r\nSubject: charset\r\n\r\nbody\r\n");
  deliverRaw(kUser, "From: partner@example.test\r\nTo: =?big5?B?pKSk5Q==?= <hank@example.test>\r\n"
                    "Subject: plain charset\r\n\r\nbody\r\n");
  auto rows = receiveWithGenuineBehind(2);
  // The same encoded word with a plain charset name is converted, which shows the NUL alone is
  // what stops conversion.
  EXPECT_EQ(rows["plain charset"]["MailTo"], "中文");
  EXPECT_EQ(rows["charset"]["ToAddr"], "hank@example.test");
  // Four copies of the UTF-8 replacement character, while the address beside it is still read.
  EXPECT_EQ(rows["charset"]["MailTo"], "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(rows["charset"]["MailNote"], "");
}

// The mail goes to disk and each attachment is decoded into its file in
// pieces: receiving a 100 MB attachment takes a few megabytes, not several
// copies of the mail. Measured in a child, whose peak is its own.
TEST_F(HostileMail, LargeAttachmentStaysOnDisk) {
  // 36 characters plus CRLF make 38-byte lines; the loop stops after 2759411 lines, at 104857618
  // bytes, 18 past 100 MiB.
  constexpr size_t kBytes = 100 * 1024 * 1024;
  std::string content;
  content.reserve(kBytes + kBytes / 38);
  while (content.size() < kBytes) content += "0123456789abcdefghijklmnopqrstuvwxyz\r\n";
  deliverRaw(kUser, header("large") +
                        "Content-Type: multipart/mixed; boundary=\"Z\"\r\n\r\n--Z\r\nContent-Type: text/plain\r\n\r\n"
                        "large one\r\n--Z\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Disposition: attachment; filename=large.dat\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                        content + "\r\n--Z--\r\n");
  const size_t contentSize = content.size();
  // Frees the string's memory so the size taken just below does not include it.
  std::string().swap(content);
  long pageKb = sysconf(_SC_PAGESIZE) / 1024, pages = 0, resident = 0;
  // The first two fields of statm are total and resident size, both in pages.
  std::ifstream("/proc/self/statm") >> pages >> resident;
  const long beforeKb = resident * pageKb;

  // The child starts with the parent's resident pages, so its peak is compared against `beforeKb`
  // and not against zero.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // `_exit` skips the test framework's own exit handling in the child; status 0 means exactly one
  // mail was stored.
  if (child == 0) _exit(receive() == 1 ? 0 : 1);
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // On Linux `ru_maxrss` is in kilobytes, so the limit is 64 MiB of growth for a mail of about 100
  // MiB.
  EXPECT_LT(usage.ru_maxrss - beforeKb, 64 * 1024) << "peak " << usage.ru_maxrss << " kB, " << beforeKb << " kB before";

  // The child wrote the table, and the parent reads it after the child has exited.
  auto rows = readRows(data(), "InBox.DAT");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["MailNote"], "");
  EXPECT_EQ(fs::file_size(rows[0]["Attachment"]), contentSize);
}
