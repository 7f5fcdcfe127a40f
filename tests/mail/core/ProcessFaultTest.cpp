// "Process" against what goes wrong around it: hostile routing fields, mails
// with several attachments, failures after a load, broken installations and
// folders written relative to the program folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "MailCoreSupport.h"
#include "data/Config.h"
#include "mail/Batch.h"
#include "store/Connection.h"
#include "store/TableFile.h"
#include "support/Command.h"

using namespace mailcore;

namespace {

class ProcessFault : public ::testing::Test {
 public:
  void SetUp() override {
    a.addDocument("CQuo", "700", {{"I_CODE", "A01"}, {"U_CODE", "B01"}}, 2);
    a.addDocument("CQuo", "701", {{"I_CODE", "A01"}, {"U_CODE", "B01"}}, 2);
    b.addClient("B01", "A01", "ann@example.test");  // A, the sender of every row
  }
  // A's quotation as a new mail in B's in-box, asking for an automatic reply.
  Row newQuotation(const std::string& no, const Row& extra = {}) {
    Row routing = {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "New"}, {"Reply", "Auto"}, {"U_No", no},
                   {"I_Code", "B01"},  {"U_Code", "A01"}, {"Title", "quote " + no}};
    for (const auto& [k, v] : extra) routing[k] = v;
    return receivedRow(b, a.pack("CQuo", no, "New"), routing);
  }
  void receive(const Row& row) { appendRow(b.data(), "InBox.DAT", row); }
  mail::ProcessReport process() { return mail::processMails(b.dm(), b.libs(), b.settings()); }
  testsupport::Outcome cli(const std::string& args) {
    return testsupport::runCommand(b.folder() + "parcelink-cli --folder " + b.folder() + " " + args, true);
  }
  std::vector<std::string> loadedPartnerNumbers() {
    std::vector<std::string> out;
    for (auto& d : b.rows("COrd.DAT")) out.push_back(d["U_NO"]);
    return out;
  }

  Site a, b;
};

TEST_F(ProcessFault, HostileRoutingTableFindsNoRecordAndTheRunGoesOn) {
  const std::vector<std::string> tables = {"Client",  "CQuosub",      "MailServer",  "InBoxUidl", "InBoxLoad",
                                           "GetI_No", "../Data/CQuo", "/etc/passwd", ""};
  receive(newQuotation("700"));
  for (const auto& table : tables)
    receive({{"Type", "Parcel"}, {"Table", table}, {"Mail", "AutRpy"}, {"I_No", "1"}, {"Title", "hostile " + table}});
  receive(newQuotation("701"));
  auto report = process();
  EXPECT_EQ(report.loaded, 2) << "the rows after the hostile ones are taken in too";
  EXPECT_EQ(b.prompt.texts(), std::vector<std::string>(tables.size(), "Can Not Find the Record of I_No =1！"));
  EXPECT_EQ(b.rows("InBox.DAT").size(), tables.size()) << "hostile rows stay, unloaded";
  EXPECT_EQ(b.backupRows("InBox.DAT").size(), 2u);
  EXPECT_EQ(b.rows("LSndRec.DAT").size(), 2u);
}

TEST_F(ProcessFault, ExchangeFileIsPickedAmongSeveralAttachments) {
  Row row = newQuotation("700");
  std::string logo = b.folder() + "tmpin/logo.png";
  testsupport::writeFile(logo, "\x89PNG");
  row["Attachment"] = logo + "\n" + row["Attachment"] + "\n";
  receive(row);
  EXPECT_EQ(process().loaded, 1);
  EXPECT_EQ(loadedPartnerNumbers(), std::vector<std::string>{"700"});
  auto log = b.rows("LSndRec.DAT");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["TMPFILENM"].substr(log[0]["TMPFILENM"].size() - 4), ".dss");
  EXPECT_EQ(mail::exchangeFile(" /x/a.png\n/x/b.XML \n"), "/x/b.XML");
  EXPECT_EQ(mail::exchangeFile("/x/a.png\n/x/b.pdf"), "/x/a.png") << "none known: the first, for the engine to refuse";
}

// The reply is loaded, then writing its stamp fails (a full disk, a table
// made read-only for a moment): the next run must not add its lines again.
TEST_F(ProcessFault, ReplyIsAppliedOnceWhenTheStampFailsAfterTheLoad) {
  b.addDocument("COrd", "ORD1", {{"I_CODE", "B01"}, {"U_CODE", "A01"}}, 1);
  appendRow(a.data(), "CQuo.DAT", {{"CATEGORY", "1"}, {"I_NO", "900"}, {"U_NO", "ORD1"}, {"OUTMODE", "dss"}});
  appendRow(a.data(), "CQuosub.DAT", {{"I_NUM", "900-1"}, {"I_NO", "900"}, {"I_ITEMNO", "EXTRA"}});
  receive(receivedRow(b, a.pack("CQuo", "900", "Reply"),
                      {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "Reply"}, {"Reply", "Auto"},
                       {"I_No", "ORD1"}, {"U_No", "900"}, {"I_Code", "B01"}, {"U_Code", "A01"}}));
  mail::testing::setCrashPoint([](std::string_view where) {
    if (where == "process:loaded") throw store::Error("LSndRec", "", "Disk full while writing LSndRec.DAT");
  });
  EXPECT_THROW(process(), store::Error);
  mail::testing::setCrashPoint({});
  EXPECT_EQ(b.rows("COrdsub.DAT").size(), 2u) << "loaded";
  EXPECT_TRUE(b.rows("OutBox.DAT").empty()) << "no reply before the row commits";

  b.restart();
  EXPECT_EQ(process().loaded, 1);
  EXPECT_EQ(b.rows("COrdsub.DAT").size(), 2u) << "the reply's line once";
  EXPECT_EQ(b.rows("LSndRec.DAT").size(), 1u);
  EXPECT_EQ(b.rows("OutBox.DAT").size(), 1u);
  EXPECT_TRUE(b.rows("InBoxLoad.DAT").empty()) << "the ledger keeps only rows not yet stamped";
}

// The ledger entry of a stamped row lives until the row moves to the backup;
// the entry of a row loaded but not yet stamped survives a backup between runs.
TEST_F(ProcessFault, LedgerKeepsOnlyEntriesOfRowsStillWaitingAfterABackup) {
  receive(newQuotation("700"));
  receive(newQuotation("701"));
  mail::testing::setCrashPoint([loads = 0](std::string_view where) mutable {
    if (where == "process:loaded" && ++loads == 2) throw store::Error("LSndRec", "", "Disk full");
  });
  EXPECT_THROW(process(), store::Error);
  mail::testing::setCrashPoint({});
  ASSERT_EQ(b.rows("InBoxLoad.DAT").size(), 2u) << "the first row stamped, the second loaded only";
  // A leftover of a row deleted by hand.
  appendRow(b.data(), "InBoxLoad.DAT", {{"LoadKey", "999:/gone.dss"}, {"I_No", "1"}, {"Mail", "New"}});

  b.restart();
  EXPECT_EQ(mail::backupInBox(b.dm()), 1);
  auto ledger = b.rows("InBoxLoad.DAT");
  ASSERT_EQ(ledger.size(), 1u);
  auto waiting = b.rows("InBox.DAT");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(ledger[0]["LOADKEY"].substr(ledger[0]["LOADKEY"].find(':') + 1), waiting[0]["ATTACHMENT"]);

  b.restart();
  EXPECT_EQ(process().loaded, 1);
  EXPECT_EQ(loadedPartnerNumbers(), (std::vector<std::string>{"700", "701"})) << "each loaded once";
  EXPECT_EQ(b.rows("LSndRec.DAT").size(), 2u);
  EXPECT_TRUE(b.rows("InBoxLoad.DAT").empty());
}

// A broken installation stops Process with a message naming the file; the
// row is neither stamped nor answered, and a later run takes it in.
struct Broken {
  const char* what;
  const char* file;
  std::function<void(Site&)> breakIt;
};

class BrokenInstallation : public ProcessFault, public ::testing::WithParamInterface<Broken> {};

TEST_P(BrokenInstallation, StopsTheRunNamingTheFileAndLeavesTheRow) {
  receive(newQuotation("700"));
  std::string saved = b.folder() + "saved.DAT";
  fs::copy_file(store::resolveFile(b.data(), GetParam().file), saved);
  GetParam().breakIt(b);
  auto r = cli("process");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(GetParam().file), std::string::npos) << r.out;
  auto row = b.rows("InBox.DAT").at(0);
  EXPECT_EQ(row["MAILNOTE"], "");
  EXPECT_EQ(row["SENDFLAG"], "") << "no reply for a row that was not looked at";
  EXPECT_TRUE(b.rows("OutBox.DAT").empty());

  fs::copy_file(saved, store::resolveFile(b.data(), GetParam().file), fs::copy_options::overwrite_existing);
  EXPECT_EQ(cli("process").status, 0);
  EXPECT_EQ(loadedPartnerNumbers(), std::vector<std::string>{"700"});
  EXPECT_EQ(b.rows("OutBox.DAT").size(), 1u);
  EXPECT_EQ(b.rows("LSndRec.DAT").size(), 1u);
}

void overwrite(Site& s, const std::string& table, const std::string& content) {
  testsupport::writeFile(store::resolveFile(s.data(), table), content);
}

// Garbage over the file's last page (an index, or the rows of a small table).
void damageLastPage(Site& s, const std::string& table) {
  const auto path = store::resolveFile(s.data(), table);
  std::string bytes = testsupport::readFile(path);
  const size_t page = 4096;
  ASSERT_GE(bytes.size(), 2 * page) << table;
  std::fill(bytes.end() - page, bytes.end(), char(0xA5));
  testsupport::writeFile(path, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenInstallation,
    ::testing::Values(
        Broken{"ZeroByteLines", "COrdsub.DAT", [](Site& s) { overwrite(s, "COrdsub.DAT", ""); }},
        Broken{"TruncatedLines", "COrdsub.DAT",
               [](Site& s) { fs::resize_file(store::resolveFile(s.data(), "COrdsub.DAT"), 1500); }},
        Broken{"TextFileForLines", "COrdsub.DAT", [](Site& s) { overwrite(s, "COrdsub.DAT", "not a table\n"); }},
        Broken{"HeaderCopiedOverLines", "COrdsub.DAT",
               [](Site& s) {
                 fs::copy_file(store::resolveFile(s.data(), "COrd.DAT"), store::resolveFile(s.data(), "COrdsub.DAT"),
                               fs::copy_options::overwrite_existing);
               }},
        Broken{"WrongTableForTheLog", "LSndRec.DAT",
               [](Site& s) {
                 fs::copy_file(store::resolveFile(s.data(), "OutBox.DAT"), store::resolveFile(s.data(), "LSndRec.DAT"),
                               fs::copy_options::overwrite_existing);
               }},
        // Damage that opening the file does not see, only the write that
        // reaches the page: the engine and the log find it, in files
        // attached to another table's connection.
        Broken{"DamagedLines", "COrdsub.DAT", [](Site& s) { damageLastPage(s, "COrdsub.DAT"); }},
        Broken{"DamagedLedger", "InBoxLoad.DAT", [](Site& s) { damageLastPage(s, "InBoxLoad.DAT"); }},
        Broken{"DamagedNumbers", "GetI_No.DAT", [](Site& s) { damageLastPage(s, "GetI_No.DAT"); }},
        Broken{"DamagedLineNumbers", "GetI_Num.DAT", [](Site& s) { damageLastPage(s, "GetI_Num.DAT"); }},
        Broken{"DamagedLog", "LSndRec.DAT", [](Site& s) { damageLastPage(s, "LSndRec.DAT"); }}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(ProcessFault, ReadOnlyLinesStopTheRun) {
  if (geteuid() == 0) GTEST_SKIP() << "file permissions do not stop root";
  receive(newQuotation("700"));
  chmod(store::resolveFile(b.data(), "COrdsub.DAT").c_str(), 0444);
  auto r = cli("process");
  chmod(store::resolveFile(b.data(), "COrdsub.DAT").c_str(), 0644);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("COrdsub.DAT"), std::string::npos) << r.out;
  EXPECT_TRUE(b.rows("OutBox.DAT").empty());
}

TEST_F(ProcessFault, LockedHeaderTableStopsTheRun) {
  receive(newQuotation("700"));
  auto holder = store::Connection::open(store::resolveFile(b.data(), "COrd.DAT"), "COrd");
  holder->exec("BEGIN IMMEDIATE");
  auto r = cli("process");
  holder->exec("ROLLBACK");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("COrd.DAT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("locked"), std::string::npos) << r.out;
  EXPECT_EQ(b.rows("InBox.DAT").at(0)["SENDFLAG"], "");
}

// A mail without a title is named by its sender and date, not by "".
TEST_F(ProcessFault, AStopAtAMailWithoutTitleNamesItBySender) {
  receive(newQuotation("700", {{"Title", ""}}));
  overwrite(b, "COrdsub.DAT", "");
  auto r = cli("process");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Process stopped at the mail without a title from ann@example.test of 20240301"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("\"\""), std::string::npos) << r.out;
}

// The log is a file attached to the in-box's connection: the message names
// it, not the in-box.
TEST_F(ProcessFault, LockedLogStopsTheRunNamingIt) {
  receive(newQuotation("700"));
  auto holder = store::Connection::open(store::resolveFile(b.data(), "LSndRec.DAT"), "LSndRec");
  holder->exec("BEGIN IMMEDIATE");
  auto r = cli("process");
  holder->exec("ROLLBACK");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("locked by another user or program: " + store::resolveFile(b.data(), "LSndRec.DAT").string()),
            std::string::npos)
      << r.out;
  EXPECT_EQ(b.rows("InBox.DAT").at(0)["MAILNOTE"], "");
}

// The backup folder on a disk of its own, full: the in-box backup that ends
// the run fails naming the backup file, not the in-box it moves from.
TEST_F(ProcessFault, FullBackupDiskIsNamed) {
  const fs::path backup = b.backup();
  const fs::path kept = b.folder() + "backup-files";
  fs::copy(backup, kept);
  if (std::system(("mount -t tmpfs -o size=256k parcelink-test " + backup.string() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  struct Unmount {
    std::string at;
    ~Unmount() { (void)!std::system(("umount -l " + at).c_str()); }
  } unmount{backup.string()};
  fs::copy(kept, backup);
  {
    std::ofstream filler(backup / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) filler.flush();
  }
  receive(newQuotation("700"));
  auto r = cli("process");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Disk full while writing " + store::resolveFile(backup, "InBox.DAT").string()),
            std::string::npos)
      << r.out;
  EXPECT_EQ(loadedPartnerNumbers(), std::vector<std::string>{"700"}) << "the mail itself was taken in";
}

TEST_F(ProcessFault, FullDiskStopsTheRun) {
  receive(newQuotation("700"));
  // The file size limit makes every write past it fail as a full disk does.
  auto r = testsupport::runCommand("trap '' XFSZ; ulimit -f 8; " + b.folder() + "parcelink-cli --folder " +
                                       b.folder() + " process",
                                   true);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(b.rows("InBox.DAT").at(0)["MAILNOTE"], "");
  EXPECT_TRUE(b.rows("COrd.DAT").empty());
  EXPECT_EQ(cli("process").status, 0);
  EXPECT_EQ(loadedPartnerNumbers(), std::vector<std::string>{"700"});
}

// Folders of System.ini

void setSystem(Site& s, const char* key, const std::string& value) {
  data::Config(s.folder() + "System.ini").writeString("System", key, value);
}

TEST_F(ProcessFault, RelativeFoldersAreTheProgramFoldersWhateverTheCurrentFolder) {
  for (const char* key : {"DataDir", "BackupDir", "IniSDir", "RcvTSDir", "SndTSDir"}) {
    std::string value = data::Config(b.folder() + "System.ini").readString("System", key);
    setSystem(b, key, value.substr(b.folder().size()));  // "Data/", "Ini/" ...
  }
  receive(newQuotation("700"));
  // From inside A's folder, B's program (found by its own path) works on B.
  auto r = testsupport::runCommand("cd " + a.folder() + " && " + b.folder() + "parcelink-cli process", true);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(loadedPartnerNumbers(), std::vector<std::string>{"700"});
  EXPECT_TRUE(a.rows("COrd.DAT").empty()) << "nothing went into the other installation";
  EXPECT_EQ(b.backupRows("InBox.DAT").size(), 1u);
}

TEST_F(ProcessFault, DataDirChangedWhileRunningTakesEffectAtTheNextStart) {
  receive(newQuotation("700"));
  b.dm();  // started on B's folders
  // The system parameters dialog writes another database folder meanwhile.
  data::Config(b.folder() + "System.ini").writeString("System", "DataDir", a.data());
  EXPECT_EQ(process().loaded, 1);
  EXPECT_EQ(loadedPartnerNumbers(), std::vector<std::string>{"700"}) << "loaded where the row is stamped";
  EXPECT_TRUE(a.rows("COrd.DAT").empty());
}

TEST_F(ProcessFault, EmptyFolderKeyIsAnErrorNamingTheKey) {
  receive(newQuotation("700"));
  setSystem(b, "IniSDir", "");
  auto r = cli("process");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("IniSDir"), std::string::npos) << r.out;
  EXPECT_EQ(b.rows("InBox.DAT").at(0)["SENDFLAG"], "");

  setSystem(b, "RcvTSDir", "");
  EXPECT_EQ(cli("add-mail-server 127.0.0.1:9 b pw --pop3").status, 0);
  r = cli("receive-mails");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("RcvTSDir"), std::string::npos) << r.out;
}

}  // namespace
