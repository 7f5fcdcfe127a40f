// Two installations made by parcelink-setup exchange a quotation, its
// automatic replies and the partner's answer through the real SMTP and POP3
// servers on loopback, every step a run of parcelink-cli as a user runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "MailCoreSupport.h"
#include "regmail/RegmailOperations.h"
#include "mailbox/MailTestSupport.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"
#include "support/Command.h"

using mailcore::appendRow;
using mailcore::Row;

namespace {

using testsupport::Outcome;
namespace fs = std::filesystem;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// What the messages and the command say, both streams.
Outcome shell(const std::string& command) { return testsupport::runCommand(command, true); }

// One installation: its folder, its mail account, and its client for the other.
struct Party {
  std::string user, type, ownCode, partnerCode;
  testsupport::TempDir dir;
  std::string folder() const { return dir.prefix(); }
  std::string data() const { return folder() + "Data/"; }
  std::string backup() const { return folder() + "Backup/"; }
  std::string address() const { return mailtest::servers().address(user); }
  std::vector<Row> rows(const std::string& table) const { return mailcore::rows(data(), table); }
  std::vector<Row> backupRows(const std::string& table) const { return mailcore::rows(backup(), table); }
  Outcome cli(const std::string& args) const { return shell(quoted(folder() + "parcelink-cli") + " " + args); }
};

std::string lastLine(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_MAIL_SERVERS();
    for (Party* p : {&a, &b}) {
      mailtest::emptyMailbox(p->user);
      install(*p);
    }
    ASSERT_FALSE(HasFatalFailure());
  }

  // The real setup program, then the mail settings through the CLI.
  void install(Party& p) {
    Outcome setup = shell(quoted(PARCELINK_BIN_DIR "/parcelink-setup") + " " + quoted(p.dir.path().string()) +
                          " --type " + p.type + " --quiet");
    ASSERT_EQ(setup.status, 0) << setup.out;
    const auto& s = mailtest::servers();
    const std::string password = s.passwords.at(p.user);
    // The SMTP row is not polled for mail: receive-mails polls every row in use.
    for (const std::string& args :
         {"add-mail-server " + s.smtp + " " + p.user + " " + password + " --smtp --unused",
          "add-mail-server " + s.pop3 + " " + p.user + " " + password + " --pop3", "set-smtp-server " + s.smtp,
          "set-host-name " + p.user + "-pc." + s.domain}) {
      Outcome r = p.cli(args);
      ASSERT_EQ(r.status, 0) << args << ": " << r.out;
    }
    // The SMTP row names an account although the loopback server offers no
    // AUTH: sending must still go through, without a login.
    // The partner as a client; our own address is I_EMAIL, the partner's U_EMAIL.
    const Party& other = &p == &a ? b : a;
    appendRow(p.data(), "Client.DAT",
              {{"I_CODE", p.partnerCode},
               {"I_NAME", other.user + " Co"},
               {"I_ATTNAME", other.user},
               {"I_EMAIL", p.address()},
               {"U_CODE", p.ownCode},
               {"U_NAME", p.user + " Co"},
               {"U_ATTNAME", p.user},
               {"U_EMAIL", other.address()},
               {"TAXTYPE", "Excl"},
               {"TAXRATE", "0.05"},
               {"OUTMODE", "dss"},
               {"REPLY", "Auto"}});
    // The partner's Type has no default unpack rows here: name them for the client.
    for (const auto& [table, mail, unpack] : {std::tuple{"CQuo", "New", "cqnewu.ini"},
                                              std::tuple{"CQuo", "Reply", "cqrpyu.ini"},
                                              std::tuple{"COrd", "New", "conewu.ini"},
                                              std::tuple{"COrd", "Reply", "corpyu.ini"}})
      appendRow(p.data(), "LTblIni.DAT",
                {{"I_Code", p.partnerCode}, {"Type", other.type}, {"Table", table}, {"Mail", mail},
                 {"UnPack", unpack}});
  }

  void run(const Party& p, const std::string& args, const std::string& said = "") {
    Outcome r = p.cli(args);
    EXPECT_EQ(r.status, 0) << p.user << " " << args << ": " << r.out;
    if (!said.empty()) {
      EXPECT_NE(r.out.find(said), std::string::npos) << p.user << " " << args << ": " << r.out;
    }
  }

  void sendMails(const Party& p, size_t waiting) {
    ASSERT_EQ(p.rows("OutBox.DAT").size(), waiting) << p.user;
    run(p, "send-mails", "Send mail success");
    EXPECT_TRUE(p.rows("OutBox.DAT").empty()) << p.user << ": sent mails left in the out-box";
  }

  // Delivery is asynchronous: receive until the in-box holds `count` rows (at most ~30 s).
  void receive(const Party& p, size_t count) {
    for (int i = 0; i < 60 && p.rows("InBox.DAT").size() < count; ++i) {
      if (i) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      run(p, "receive-mails");
    }
    ASSERT_EQ(p.rows("InBox.DAT").size(), count) << p.user << ": the mail did not arrive";
  }

  void process(const Party& p) {
    run(p, "process");
    EXPECT_TRUE(p.rows("InBox.DAT").empty()) << p.user << ": unprocessed mails left in the in-box";
  }

  static std::vector<Row> linesOf(const Party& p, const std::string& table, const std::string& no) {
    std::vector<Row> out;
    for (auto& l : p.rows(table))
      if (l["I_NO"] == no) out.push_back(l);
    return out;
  }

  static Row document(const Party& p, const std::string& table, const std::string& no) {
    for (auto& d : p.rows(table))
      if (d["I_NO"] == no) return d;
    ADD_FAILURE() << p.user << ": no " << table << " " << no;
    return {};
  }

  Party a{"carol", "Parcel", "A01", "B01", {}};
  Party b{"dave", "Trader", "B01", "A01", {}};
};

double num(const std::string& s) { return s.empty() ? 0 : std::stod(s); }

TEST_F(EndToEnd, QuotationAutomaticRepliesAndTheAnswerTravelBothWays) {
  // A: a quotation with three lines, recalculated and sent.
  Outcome made = a.cli("new-document sales --client B01 --category Quote");
  ASSERT_EQ(made.status, 0) << made.out;
  const std::string quote = lastLine(made.out);
  struct Line {
    const char *num, *item;
    double qty, price;
  } lines[] = {{"9001", "Bolt", 10, 2.5}, {"9002", "Nut", 4, 0.75}, {"9003", "Washer", 100, 0.05}};
  for (const auto& l : lines)
    appendRow(a.data(), "CQuosub.DAT",
              {{"I_NUM", l.num}, {"I_NO", quote}, {"I_CODE", "B01"}, {"I_ITEMNO", l.item}, {"I_ITEMNAME", l.item},
               {"I_QTY", std::to_string(l.qty)}, {"I_PRICE", std::to_string(l.price)}, {"TAXTYPE", "Excl"},
               {"TAXRATE", "0.05"}});
  run(a, "recalc sales " + quote);
  Row sent = document(a, "CQuo.DAT", quote);
  ASSERT_EQ(sent["REPLY"], "Auto");
  const double total = (10 * 2.5 + 4 * 0.75 + 100 * 0.05) * 1.05;
  ASSERT_NEAR(num(sent["I_TOTAMT"]), total, 1e-9);
  run(a, "send-document sales " + quote, "I_No = " + quote + " is Ready for Sending in OutBox");
  sendMails(a, 1);

  // B: the quotation becomes a purchase order with A's values on the U_ side,
  // and an automatic reply waits in the out-box.
  receive(b, 1);
  process(b);
  auto orders = b.rows("COrd.DAT");
  ASSERT_EQ(orders.size(), 1u);
  Row order = orders[0];
  const std::string orderNo = order["I_NO"];
  EXPECT_EQ(order["U_NO"], quote);
  EXPECT_EQ(order["U_TITLE"], sent["I_TITLE"]);
  EXPECT_NEAR(num(order["U_TOTAMT"]), total, 1e-9);
  EXPECT_EQ(order["I_CODE"], "A01");
  EXPECT_EQ(order["I_EMAIL"], b.address());
  EXPECT_EQ(order["U_EMAIL"], a.address());
  auto orderLines = linesOf(b, "COrdsub.DAT", orderNo);
  ASSERT_EQ(orderLines.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(orderLines[i]["U_NUM"], lines[i].num);
    EXPECT_EQ(num(orderLines[i]["U_QTY"]), lines[i].qty);
    EXPECT_EQ(num(orderLines[i]["U_PRICE"]), lines[i].price);
    EXPECT_EQ(num(orderLines[i]["I_QTY"]), 0) << "our side is ours to fill";
  }
  auto replies = b.rows("OutBox.DAT");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["MAIL"], "AutRpy");
  EXPECT_EQ(replies[0]["TOADDR"], a.address());
  sendMails(b, 1);

  // A: the automatic reply is noted on the quotation.
  receive(a, 1);
  process(a);
  const std::string note = document(a, "CQuo.DAT", quote)["AUTRPYNOTE"];
  EXPECT_EQ(note.size(), 24u) << note;
  EXPECT_EQ(note.substr(0, 2), "20") << note;

  // B: takes A's figures, recalculates and answers.
  run(b, "get-uprqty purchase " + orderNo);
  run(b, "recalc purchase " + orderNo);
  order = document(b, "COrd.DAT", orderNo);
  EXPECT_NEAR(num(order["I_TOTAMT"]), total, 1e-9);
  EXPECT_EQ(order["MAIL"], "Reply");
  run(b, "send-document purchase " + orderNo, "I_No = " + orderNo + " is Ready for Sending in OutBox");
  sendMails(b, 1);

  // A: the answer fills the U_ side of the quotation; the answer asked for an
  // automatic reply too, which goes back to B.
  receive(a, 1);
  process(a);
  Row answered = document(a, "CQuo.DAT", quote);
  EXPECT_EQ(answered["U_NO"], orderNo);
  EXPECT_NEAR(num(answered["U_TOTAMT"]), total, 1e-9);
  EXPECT_NEAR(num(answered["I_TOTAMT"]), total, 1e-9) << "our own side stays";
  EXPECT_EQ(answered["AUTRPYNOTE"], note);
  auto quoteLines = linesOf(a, "CQuosub.DAT", quote);
  ASSERT_EQ(quoteLines.size(), 3u) << "the answer's lines update ours, none is added";
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(quoteLines[i]["I_NUM"], lines[i].num);
    EXPECT_EQ(num(quoteLines[i]["U_QTY"]), lines[i].qty);
    EXPECT_EQ(num(quoteLines[i]["U_PRICE"]), lines[i].price);
  }
  sendMails(a, 1);
  receive(b, 1);
  process(b);
  EXPECT_EQ(document(b, "COrd.DAT", orderNo)["AUTRPYNOTE"].size(), 24u);

  // Every step logged with its Action, mail kind and the document it names.
  auto logOf = [](const Party& p) {
    std::vector<std::string> log;
    for (auto& r : p.rows("LSndRec.DAT")) {
      log.push_back(r["ACTION"] + " " + r["MAIL"] + " " + r["I_NO"]);
      EXPECT_FALSE(r["LOGNOTE"].empty()) << p.user << ": " << log.back();
    }
    return log;
  };
  EXPECT_EQ(logOf(a), (std::vector<std::string>{"SndMail New " + quote, "RcvMail AutRpy " + quote,
                                                "RcvMail Reply " + quote}));
  EXPECT_EQ(logOf(b), (std::vector<std::string>{"RcvMail New " + orderNo, "SndMail Reply " + orderNo,
                                                "RcvMail AutRpy " + orderNo}));
  for (const Party* p : {&a, &b}) {
    for (auto& r : p->rows("LSndRec.DAT")) {
      if (r["ACTION"] == "RcvMail" && r["MAIL"] != "AutRpy") {
        EXPECT_EQ(r["INIFILE"], p == &a ? "corpyu.ini" : "cqnewu.ini") << "the client's unpack row was used";
      }
    }
  }

  // Every finished mail is in the backup folder, nothing is left behind.
  auto kinds = [](const std::vector<Row>& rows) {
    std::vector<std::string> k;
    for (auto r : rows) {
      k.push_back(r["MAIL"]);
      EXPECT_FALSE(r["MAILNOTE"].empty()) << r["TITLE"];
    }
    return k;
  };
  using Kinds = std::vector<std::string>;
  EXPECT_EQ(kinds(a.backupRows("OutBox.DAT")), (Kinds{"New", "AutRpy"}));
  EXPECT_EQ(kinds(a.backupRows("InBox.DAT")), (Kinds{"AutRpy", "Reply"}));
  EXPECT_EQ(kinds(b.backupRows("OutBox.DAT")), (Kinds{"AutRpy", "Reply"}));
  EXPECT_EQ(kinds(b.backupRows("InBox.DAT")), (Kinds{"New", "AutRpy"}));
  for (const Party* p : {&a, &b}) {
    EXPECT_TRUE(p->rows("InBox.DAT").empty()) << p->user;
    EXPECT_TRUE(p->rows("OutBox.DAT").empty()) << p->user;
    EXPECT_TRUE(mailtest::messageFiles(p->user).empty()) << p->user << ": mail left on the server";
  }
}

TEST_F(EndToEnd, RegisteredMailWithTwoAttachmentsTravelsIsAnsweredAndBackedUp) {
  // A: a registered mail to B with a file named in Chinese and 5 MB of binary.
  const fs::path files = fs::path(a.folder()) / "letters";
  fs::create_directories(files);
  const fs::path chinese = files / "合約書.txt";
  std::ofstream(chinese, std::ios::binary) << "合約內容 contract text\r\n";
  std::string binary(5 * 1024 * 1024, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = char((i * 7919 + i / 4096) & 0xFF);
  const fs::path big = files / "drawing.bin";
  std::ofstream(big, std::ios::binary) << binary;
  Outcome made = a.cli("new-regmail B01 --title " + quoted("合約 Contract") + " --remark " +
                       quoted("Dear dave,\nplease sign.") + " --attach " + quoted(chinese.string()) + " --attach " +
                       quoted(big.string()));
  ASSERT_EQ(made.status, 0) << made.out;
  const std::string no = lastLine(made.out);
  run(a, "send-regmail " + no, "I_No = " + no + " is Ready for Sending in OutBox");
  auto out = a.rows("OutBox.DAT");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["TYPE"], "ReguMail");
  EXPECT_EQ(out[0]["MAILFROM"], "dave,,carol Co,A01");
  sendMails(a, 1);

  // B: a new entry with A's mail on its U_ side, both files byte for byte,
  // and an automatic reply on its way back.
  receive(b, 1);
  process(b);
  auto entries = b.rows("MailRegu.DAT");
  ASSERT_EQ(entries.size(), 1u);
  Row got = entries[0];
  EXPECT_EQ(got["U_NO"], no);
  EXPECT_EQ(got["U_TITLE"], "合約 Contract");
  EXPECT_EQ(got["U_REMARK"], "Dear dave,\nplease sign.");
  EXPECT_EQ(got["I_CODE"], "A01") << "the sides exchanged, as for a document";
  EXPECT_EQ(got["U_CODE"], "B01");
  EXPECT_EQ(got["MAIL"], "Reply");
  std::multiset<std::string> arrived;
  for (const auto& path : regmail::attachmentPaths(got["U_ATTACH"])) {
    std::ifstream in(path, std::ios::binary);
    arrived.insert(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_EQ(arrived, (std::multiset<std::string>{"合約內容 contract text\r\n", binary}));
  auto replies = b.rows("OutBox.DAT");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["MAIL"], "AutRpy");
  EXPECT_EQ(replies[0]["TABLE"], "MailRegu");
  sendMails(b, 1);

  // A: the automatic reply is noted on the entry.
  receive(a, 1);
  process(a);
  auto mine = a.rows("MailRegu.DAT");
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["AUTRPYNOTE"].size(), 24u) << mine[0]["AUTRPYNOTE"];

  // A backs the entry up: it and its two log rows leave the working tables.
  EXPECT_EQ(a.cli("backup-regmail " + no).status, 1) << "without --yes the question is answered No";
  EXPECT_EQ(a.rows("MailRegu.DAT").size(), 1u);
  run(a, "--yes backup-regmail " + no, "Sure to Backup I_No =" + no);
  EXPECT_TRUE(a.rows("MailRegu.DAT").empty());
  EXPECT_TRUE(a.rows("LSndRec.DAT").empty());
  auto backed = a.backupRows("MailRegu.DAT");
  ASSERT_EQ(backed.size(), 1u);
  EXPECT_EQ(backed[0]["I_NO"], no);
  EXPECT_EQ(backed[0]["AUTRPYNOTE"], mine[0]["AUTRPYNOTE"]);
  std::vector<std::string> log;
  for (auto& r : a.backupRows("LSndRec.DAT")) log.push_back(r["ACTION"] + " " + r["MAIL"] + " " + r["I_NO"]);
  EXPECT_EQ(log, (std::vector<std::string>{"SndMail New " + no, "RcvMail AutRpy " + no}));
}

}  // namespace
