// The [Setup] settings of the mail box, the list of mail servers, and the
// tables the mail box keeps open while it is shown.
#include <charconv>
#include <filesystem>

#include "data/Config.h"
#include "data/Folders.h"
#include "mail/MailOperations.h"
#include "mail/SigningSettings.h"
#include "store/Constraints.h"
#include "trust/OwnKey.h"

namespace mail {

namespace {

std::string iniPath(const std::string& programFolder) { return programFolder + "System.ini"; }

// Written as a new key, so it ends up as the last one of [Setup], as the file
// has always been rewritten; in one save, so a refused value loses nothing.
void rewriteSetupKey(const std::string& programFolder, const char* key, const std::string& value) {
  data::Config(iniPath(programFolder)).rewriteString("Setup", key, value);
}

// A number of seconds from 0 to kMaxTimeLimit, written in plain digits;
// missing or empty is the default. Anything else is kept as the reason
// why the key is unusable.
int readSeconds(const data::Config& ini, const char* key, int fallback, std::string& bad) {
  const std::string text = ini.readString("Setup", key);
  if (text.empty()) return fallback;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > MailSettings::kMaxTimeLimit) {
    if (bad.empty())
      bad = "System.ini [Setup] " + std::string(key) + "=" + text + " is not a number of seconds from 0 to " +
            std::to_string(MailSettings::kMaxTimeLimit) + " (0: no limit); correct or delete it";
    return fallback;
  }
  return value;
}

}  // namespace

MailSettings readMailSettings(const std::string& programFolder) {
  data::Config ini(iniPath(programFolder));
  MailSettings s;
  s.hostName = ini.readString("Setup", "HostName");
  s.smtpServer = ini.readString("Setup", "SMTP");
  s.knownSendersOnly = ini.readString("Setup", "KnownSendersOnly") == "1";
  s.allowPlainText = ini.readString("Setup", "AllowPlainText") == "1";
  const TrustSettings trust = readTrustSettings(programFolder);
  s.sign = trust.sign;
  s.requireSigned = trust.requireSigned;
  s.receiptHours = trust.receiptHours;
  s.keyFolder = (std::filesystem::path(programFolder) / trust::kKeyFolder).string();
  s.idleTimeout = readSeconds(ini, "IdleTimeout", MailSettings::kDefaultIdleTimeout, s.badTimeLimit);
  s.runTimeLimit = readSeconds(ini, "RunTimeLimit", MailSettings::kDefaultRunTimeLimit, s.badTimeLimit);
  // An empty key is reported when a folder is needed, not when the mail box
  // opens: sending needs neither.
  auto folder = [&](const char* key) {
    std::string v = ini.readString("System", key);
    return v.empty() ? v : data::folderWithSlash(programFolder, key, v);
  };
  s.iniFolder = folder("IniSDir");
  s.attachFolder = folder("RcvTSDir");
  return s;
}

static const std::string& required(const std::string& folder, const char* key) {
  if (folder.empty()) data::folderPath("", key, folder);  // throws, naming the key
  return folder;
}

const std::string& MailSettings::unpackFolder() const { return required(iniFolder, "IniSDir"); }
const std::string& MailSettings::receiveFolder() const { return required(attachFolder, "RcvTSDir"); }

void writeHostName(const std::string& programFolder, const std::string& hostName) {
  rewriteSetupKey(programFolder, "HostName", hostName);
}

void writeSmtpServer(const std::string& programFolder, const std::string& host) {
  rewriteSetupKey(programFolder, "SMTP", host);
}

void writeKnownSendersOnly(const std::string& programFolder, bool on) {
  data::Config ini(iniPath(programFolder));
  ini.writeString("Setup", "KnownSendersOnly", on ? "1" : "0");
}

std::optional<std::string> changeHostName(data::TdmParceLink& dm, MailSettings& settings) {
  std::string name =
      dm.prompt().inputText("Change Host Name", "Host Name：", settings.hostName).value_or(settings.hostName);
  if (name.empty()) return std::nullopt;
  settings.hostName = name;
  writeHostName(dm.ProgramFolder, name);
  return name;
}

bool setDefaultSmtpServer(data::TdmParceLink& dm, MailSettings& settings, const std::string& selected) {
  if (selected.empty()) {
    dm.prompt().warn("Please select a SMTP server to be a default SMTP server !");
    return false;
  }
  if (selected == settings.smtpServer) return false;
  settings.smtpServer = selected;
  writeSmtpServer(dm.ProgramFolder, selected);
  return true;
}

void addMailServer(data::TdmParceLink& dm, const MailServerRow& row) {
  store::Table& t = dm.MailServer;
  t.open();
  // A host cut to the field's width is another host, and would be sent the
  // password: refuse what does not fit, before anything is written.
  for (auto [field, value] : {std::pair{"Host", &row.host}, {"Account", &row.account}, {"Password", &row.password}})
    store::checkWidth(t.def(), field, *value);
  t.append();
  try {
    t.setString("Host", row.host);
    t.setString("Account", row.account);
    t.setString("Password", row.password);
    t.setBool("Use", row.use);
    t.setBool("IsSmtp", row.isSmtp);
    t.setBool("IsPop3", row.isPop3);
    t.post();
  } catch (...) {
    // The window leaves a refused row in edit; an operation has no one to
    // finish it, so it lets the row go.
    t.cancel();
    throw;
  }
}

void openMailTables(data::TdmParceLink& dm) {
  for (store::Table* t : {&dm.InBox, &dm.OutBox, &dm.tblTmpIni, &dm.tblIni, &dm.tblIni2, &dm.dbisI_No,
                          &dm.dbisI_Num, &dm.tblLSndRec, &dm.tblMailRegu, &dm.MailServer})
    t->open();
}

void closeMailTables(data::TdmParceLink& dm) {
  for (store::Table* t :
       {&dm.InBox, &dm.OutBox, &dm.tblTmpIni, &dm.tblIni, &dm.tblIni2, &dm.tblLSndRec, &dm.tblMailRegu})
    t->close();
}

}  // namespace mail
