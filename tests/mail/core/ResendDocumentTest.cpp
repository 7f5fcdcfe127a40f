// A quotation whose "Send Mails" was killed just after the server took it
// goes again with the next "Send Mails", through the real loopback servers:
// both copies carry one Message-ID, and the partner stores one mail and loads
// one purchase order.
#include <gtest/gtest.h>

#include "MailCoreSupport.h"
#include "mailbox/MailTestSupport.h"
#include "mailbox/SmtpAcceptances.h"

using namespace mailcore;

namespace {

constexpr const char* kPartner = "hank";  // no other test reads this mailbox

TEST(ResendDocument, AQuotationSentTwiceIsLoadedOnceAtThePartner) {
  REQUIRE_MAIL_SERVERS();
  const auto& servers = mailtest::servers();
  mailtest::emptyMailbox(kPartner);
  Site a, b;
  // An installation from before the sent mails' table gets it at its first send.
  fs::remove(fs::path(a.data()) / "OutBoxSent.DAT");
  a.addDocument("CQuo", "700", {{"I_CODE", "A01"}, {"U_CODE", "B01"}}, 2);
  appendRow(a.data(), "OutBox.DAT",
            {{"OutDate", "20240301"},
             {"OutTime", "10:00:00"},
             {"MailFrom", "Ann"},
             {"FmAddr", servers.address("ann")},
             {"MailTo", "Hank"},
             {"ToAddr", servers.address(kPartner)},
             {"Title", "Quotation 700"},
             {"Attach", a.pack("CQuo", "700", "New")},
             {"Type", "Parcel"},
             {"Table", "CQuo"},
             {"CateName", "Quote"},
             {"I_No", "700"},
             {"I_Code", "A01"},
             {"U_Code", "B01"},
             {"Mail", "New"},
             {"Reply", "No"},
             {"UserCode", "0000"}});
  const int smtpPort = std::stoi(servers.smtp.substr(servers.smtp.rfind(':') + 1));
  auto sendThrough = [&](const mailtest::CuttingProxy& proxy) {
    mail::MailSettings s = a.settings();
    s.smtpServer = proxy.address();
    s.hostName = "a-pc.example.test";
    return mail::sendMails(a.dm(), a.libs(), s);
  };

  // Killed after the server took the mail, before the row was marked.
  mailtest::SmtpAcceptances first(1), again;
  a.dm();
  {
    mailtest::CuttingProxy proxy(smtpPort, 0, 0, "DELE", first.tap(), false);
    ASSERT_EQ(first.runInChild([&] { _exit(sendThrough(proxy).outcome == mail::SendOutcome::Sent ? 0 : 1); }), -1)
        << "the send was not killed (1: it failed)";
  }
  ASSERT_EQ(a.rows("OutBox.DAT").size(), 1u);
  EXPECT_EQ(a.rows("OutBox.DAT")[0]["SENDFLAG"], "");
  {
    mailtest::CuttingProxy proxy(smtpPort, 0, 0, "DELE", again.tap(), false);
    EXPECT_EQ(sendThrough(proxy).outcome, mail::SendOutcome::Sent);
  }
  ASSERT_EQ(first.taken().size(), 1u);
  ASSERT_EQ(again.taken().size(), 1u);
  const std::string messageId = first.taken()[0].messageId;
  EXPECT_EQ(again.taken()[0].messageId, messageId);
  EXPECT_TRUE(a.rows("OutBox.DAT").empty());

  // The sent mail's entry: its Message-ID and document, sent, tied to no row.
  auto sent = a.rows("OutBoxSent.DAT");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ("<" + sent[0]["MESSAGEID"] + ">", messageId);
  EXPECT_EQ(sent[0]["TABLE"] + " " + sent[0]["I_NO"] + " " + sent[0]["MAIL"], "CQuo 700 New");
  EXPECT_EQ(sent[0]["OUTKEY"], "");
  EXPECT_TRUE(sent[0]["SENT"].ends_with("_0000")) << sent[0]["SENT"];

  // The partner: both copies arrive, one is stored, one order is loaded.
  b.addClient("B01", "A01", servers.address("ann"));
  mail::addMailServer(b.dm(), {servers.pop3, kPartner, servers.passwords.at(kPartner), true});
  ASSERT_TRUE(mailtest::waitForMessages(kPartner, 2));
  EXPECT_EQ(mail::receiveMails(b.dm(), b.libs(), b.settings()).total, 1);
  EXPECT_TRUE(mailtest::messageFiles(kPartner).empty()) << "the copy stays on the server";
  EXPECT_EQ(mail::processMails(b.dm(), b.libs(), b.settings()).loaded, 1);
  auto orders = b.rows("COrd.DAT");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["U_NO"], "700");
  EXPECT_EQ(b.rows("COrdsub.DAT").size(), 2u);
  mailtest::emptyMailbox(kPartner);
}

}  // namespace
