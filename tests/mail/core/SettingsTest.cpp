// The mail box's [Setup] settings and its mail server rows.
#include <gtest/gtest.h>

#include "MailCoreSupport.h"
#include "data/Config.h"
#include "data/Folders.h"

using namespace mailcore;

namespace {

class MailSettings : public ::testing::Test {
 protected:
  // Each call opens System.ini in the installed site's folder afresh; the tests close their
  // writing scopes before reading the settings back.
  data::Config ini() const { return data::Config(site.folder() + "System.ini"); }
  testsupport::Installed site;
};

// A run's time limits: missing or empty keys are the defaults, a bad value
// is kept until a run starts, which then refuses naming the key.
TEST_F(MailSettings, TimeLimitsReadTheirKeysAndABadValueStopsTheRun) {
  struct Case {
    const char* idle;  // nullptr: the key is missing
    const char* run;
    int idleTimeout, runTimeLimit;
    const char* badKey;  // nullptr: usable
  };
  // The defaults are 30 for IdleTimeout and 600 for RunTimeLimit. A bad value leaves its field at
  // the default (for example, "abc" gives 30), but RunLimits then refuses. RunTimeLimit accepts 0
  // to 86400, and neither key allows spaces or suffixes.
  const Case cases[] = {
      {nullptr, nullptr, 30, 600, nullptr},
      {"", "", 30, 600, nullptr},
      {"5", "0", 5, 0, nullptr},
      {"0", "86400", 0, 86400, nullptr},
      {"abc", "60", 30, 60, "IdleTimeout=abc"},
      {"10", "-1", 10, 600, "RunTimeLimit=-1"},
      {"10", "86401", 10, 600, "RunTimeLimit=86401"},
      {" 10", "60", 30, 60, "IdleTimeout= 10"},
      {"10s", "60", 30, 60, "IdleTimeout=10s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.idle ? c.idle : "(none)") + " / " + (c.run ? c.run : "(none)"));
    {
      auto file = ini();
      // Both keys are deleted before the case's values are written, so a missing key and an empty
      // value are separate cases.
      file.deleteKey("Setup", "IdleTimeout");
      file.deleteKey("Setup", "RunTimeLimit");
      if (c.idle) file.writeString("Setup", "IdleTimeout", c.idle);
      if (c.run) file.writeString("Setup", "RunTimeLimit", c.run);
    }
    auto s = mail::readMailSettings(site.folder());
    EXPECT_EQ(s.idleTimeout, c.idleTimeout);
    EXPECT_EQ(s.runTimeLimit, c.runTimeLimit);
    if (!c.badKey) {
      EXPECT_NO_THROW(mail::RunLimits{s});
      continue;
    }
    try {
      mail::RunLimits limits(s);
      ADD_FAILURE() << "a run started with a bad time limit";
    } catch (const mail::SettingError& e) {
      // The error must name the key and its bad value, e.g. "[Setup] RunTimeLimit=-1".
      EXPECT_NE(std::string(e.what()).find(std::string("[Setup] ") + c.badKey), std::string::npos) << e.what();
    }
  }
}

// Signing is on and nothing is required unless the user says so; a receipt
// hour count that is no number falls back to a day.
TEST_F(MailSettings, SignRequireSignedAndReceiptHours) {
  auto shipped = mail::readMailSettings(site.folder());
  EXPECT_TRUE(shipped.sign);
  EXPECT_FALSE(shipped.requireSigned);
  EXPECT_EQ(shipped.receiptHours, 24);
  EXPECT_EQ(shipped.keyFolder, site.folder() + "Keys");
  struct Case {
    const char *sign, *requireSigned, *hours;  // nullptr: the key is missing
    bool isSigned, required;
    int receiptHours;
  };
  // Only "0" turns Sign off and only "1" turns RequireSigned on ("2" and "yes" do not).
  // ReceiptHours keeps 48, but "0", "-1", "9000" and "abc" all fall back to 24.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, true, false, 24}, {"0", "1", "48", false, true, 48},
      {"", "", "", true, false, 24},                {"1", "0", "0", true, false, 24},
      {"no", "yes", "abc", true, false, 24},        {"0", "2", "-1", false, false, 24},
      {"1", "1", "9000", true, true, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sign ? c.sign : "(none)") + " / " + (c.requireSigned ? c.requireSigned : "(none)") +
                 " / " + (c.hours ? c.hours : "(none)"));
    {
      auto file = ini();
      for (auto [key, value] : {std::pair{"Sign", c.sign}, {"RequireSigned", c.requireSigned}, {"ReceiptHours", c.hours}}) {
        file.deleteKey("Setup", key);
        if (value) file.writeString("Setup", key, value);
      }
    }
    auto s = mail::readMailSettings(site.folder());
    EXPECT_EQ(s.sign, c.isSigned);
    EXPECT_EQ(s.requireSigned, c.required);
    EXPECT_EQ(s.receiptHours, c.receiptHours);
  }
}

TEST_F(MailSettings, TheDeadlineIsTheRunsStartAndItsLimit) {
  auto s = mail::readMailSettings(site.folder());
  s.runTimeLimit = 600;
  const auto now = mail::RunLimits::Clock::now();
  // The deadline is start plus limit: 590 seconds back has not passed, 601 seconds back has.
  EXPECT_FALSE(mail::RunLimits(s, now).passed());
  EXPECT_FALSE(mail::RunLimits(s, now - std::chrono::seconds(590)).passed());
  EXPECT_TRUE(mail::RunLimits(s, now - std::chrono::seconds(601)).passed());
  s.runTimeLimit = 0;
  EXPECT_FALSE(mail::RunLimits(s, now - std::chrono::hours(24 * 365)).passed()) << "0: no limit";
}

TEST_F(MailSettings, FoldersGetTheirSlashAndMissingKeysReadEmpty) {
  {
    auto c = ini();
    c.writeString("System", "IniSDir", "/opt/ini");
    c.deleteKey("System", "RcvTSDir");
    c.deleteKey("Setup", "SMTP");
  }
  auto s = mail::readMailSettings(site.folder());
  // A folder read from the ini gets a trailing slash, and unpackFolder is that same folder.
  EXPECT_EQ(s.iniFolder, "/opt/ini/");
  EXPECT_EQ(s.unpackFolder(), "/opt/ini/");
  EXPECT_EQ(s.attachFolder, "") << "never the file system's root";
  try {
    // An unset RcvTSDir throws a FolderError naming the key, rather than yielding a path.
    s.receiveFolder();
    ADD_FAILURE() << "an unset folder must not be used";
  } catch (const data::FolderError& e) {
    EXPECT_NE(std::string(e.what()).find("RcvTSDir"), std::string::npos) << e.what();
  }
  EXPECT_EQ(s.smtpServer, "");
  // hostName reads "localhost" even though smtpServer reads empty.
  EXPECT_EQ(s.hostName, "localhost");

  ini().writeString("System", "RcvTSDir", "tmpin");
  EXPECT_EQ(mail::readMailSettings(site.folder()).receiveFolder(), site.folder() + "tmpin/")
      << "a relative folder is the program folder's";
}

TEST_F(MailSettings, ChangeHostNameAsksAndWritesOnlyANonEmptyAnswer) {
  auto& dm = site.dm();
  auto s = mail::readMailSettings(site.folder());
  site.prompt.inputs = {"pc-7"};
  // The first queued prompt answer is returned, stored in s and written to the ini.
  EXPECT_EQ(mail::changeHostName(dm, s), "pc-7");
  EXPECT_EQ(s.hostName, "pc-7");
  EXPECT_EQ(mail::readMailSettings(site.folder()).hostName, "pc-7");

  site.prompt.inputs = {""};
  // An empty answer returns nullopt and leaves the written name untouched.
  EXPECT_EQ(mail::changeHostName(dm, s), std::nullopt);
  EXPECT_EQ(ini().readString("Setup", "HostName"), "pc-7");

  // Cancel keeps the name shown.
  EXPECT_EQ(mail::changeHostName(dm, s), "pc-7");
  EXPECT_EQ(ini().readString("Setup", "HostName"), "pc-7");
  // Neither the empty answer nor the cancel showed any message.
  EXPECT_TRUE(site.prompt.texts().empty());
}

TEST_F(MailSettings, DefaultServerNeedsASelectionAndWritesOnlyAChange) {
  auto& dm = site.dm();
  auto s = mail::readMailSettings(site.folder());
  // An empty selection shows the message and returns false.
  EXPECT_FALSE(mail::setDefaultSmtpServer(dm, s, ""));
  EXPECT_EQ(site.prompt.texts(),
            std::vector<std::string>{"Please select a SMTP server to be a default SMTP server !"});
  EXPECT_TRUE(mail::setDefaultSmtpServer(dm, s, "smtp.example.test"));
  EXPECT_EQ(ini().readString("Setup", "SMTP"), "smtp.example.test");

  // The same host again writes nothing: a hand edit made meanwhile survives.
  ini().writeString("Setup", "SMTP", "edited");
  // The comparison is against s, which already holds the host, not against the file, so the
  // hand-edited value is not overwritten.
  EXPECT_FALSE(mail::setDefaultSmtpServer(dm, s, "smtp.example.test"));
  EXPECT_EQ(ini().readString("Setup", "SMTP"), "edited");
}

TEST_F(MailSettings, MailServerRowsFeedTheSmtpListAndNeedHostAndAccount) {
  auto& dm = site.dm();
  std::vector<std::string> list;
  // The callback receives the hosts of rows whose fifth field is true; the POP row, with false, is
  // left out.
  dm.onSmtpServersChanged = [&](const std::vector<std::string>& hosts) { list = hosts; };
  mail::addMailServer(dm, {"pop.example.test", "ann", "pw", true, false, true});
  mail::addMailServer(dm, {"smtp.example.test", "ann", "pw", true, true, false});
  EXPECT_EQ(list, std::vector<std::string>{"smtp.example.test"});

  EXPECT_THROW(mail::addMailServer(dm, {"", "ann", "pw"}), store::Error);
  EXPECT_THROW(mail::addMailServer(dm, {"h", "", "pw"}), store::Error);
  // Rows missing a host or an account throw and are not added, so only the two valid rows remain.
  EXPECT_EQ(rows(site.folder() + "Data/", "MailServer.DAT").size(), 2u);
  // After the failed inserts, the dataset is back in Browse.
  EXPECT_EQ(dm.MailServer.state(), store::State::Browse);
}

}  // namespace
