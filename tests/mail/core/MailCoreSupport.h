// What the mail box's core tests share: installations with the built
// libraries, readers and writers of table rows, and partner documents made
// into real exchange files by the partner's own engine.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/Libraries.h"
#include "data/Prompt.h"
#include "data/TdmParceLink.h"
#include "mail/MailOperations.h"
#include "store/Table.h"
#include "support/Installed.h"
#include "support/TempDir.h"

namespace mailcore {

namespace fs = std::filesystem;
using Row = std::map<std::string, std::string>;

// Rows of a table file in insertion order, every field as text under its
// name in capitals.
std::vector<Row> rows(const std::string& folder, const std::string& table);
void appendRow(const std::string& folder, const std::string& table, const Row& row);
// Sets a text field of every row.
void setText(const std::string& folder, const std::string& table, const std::string& field,
             const std::string& value);

// An installation with the programs and libraries, and a data module and
// libraries of its own, started as the program starts them.
class Site {
 public:
  explicit Site(const std::string& type = "Parcel");
  std::string folder() const { return installed_.folder(); }
  std::string data() const { return folder() + "Data/"; }
  std::string backup() const { return folder() + "Backup/"; }
  std::vector<Row> rows(const std::string& table) const { return mailcore::rows(data(), table); }
  std::vector<Row> backupRows(const std::string& table) const { return mailcore::rows(backup(), table); }

  // Started on first use; dropped by restart() as a new run of the program.
  data::TdmParceLink& dm();
  data::Libraries& libs();
  mail::MailSettings settings() const { return mail::readMailSettings(folder()); }
  void restart();

  // A document of this site in CQuo.DAT (sales) or COrd.DAT, with `lines`
  // lines, written as the trade window would leave it.
  void addDocument(const std::string& table, const std::string& no, const Row& header, int lines);
  // A client of this site: its code, the partner's code for us, and the
  // address its mails come from (answers are taken only from there).
  void addClient(const std::string& code, const std::string& partnerCode, const std::string& address);
  // The document packed into an exchange file in tmpout/ by this site's engine.
  std::string pack(const std::string& table, const std::string& no, const std::string& mail);

  data::ScriptedPrompt prompt;

 private:
  testsupport::Installed installed_;
  std::unique_ptr<data::TdmParceLink> dm_;
  std::unique_ptr<data::Libraries> libs_;
};

// "parcelink-cli process" on `site` in a child process, quiet; its pid.
pid_t startProcessRun(const Site& site);

// An in-box row as the mail library leaves it for a mail from `from`
// carrying `file` (copied into to's tmpin/), pairs already exchanged.
Row receivedRow(const Site& to, const std::string& file, const Row& routing);

}  // namespace mailcore
