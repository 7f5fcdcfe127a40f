// The mail box's operations, without windows: sending the out-box, receiving
// mail from every server in use, processing received mails into the data,
// moving finished mails to the backup folder, and the [Setup] settings.
//
// Every operation takes the data module (its tables, values and prompt) and,
// where it calls a library, the bound libraries. It talks to the user only
// through dm.prompt() with the exact texts the mail box window shows, lets the
// window repaint with prompt.processEvents() once per row or server, and
// reports progress through prompt.progress(). Table engine failures are not
// caught: they throw store::Error and end the operation, as a window would
// show them. The caller opens the tables first (openMailTables).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/Libraries.h"
#include "data/TdmParceLink.h"
#include "mail/SigningSettings.h"
#include "store/Table.h"

namespace mail {

// -- Settings ------------------------------------------------------------------

// What the mail box reads from System.ini each time it is shown.
struct MailSettings {
  std::string hostName;      // [Setup] HostName, handed to SendMail
  std::string smtpServer;    // [Setup] SMTP, the default SMTP server
  std::string iniFolder;     // [System] IniSDir, "/" added when missing; "" when not set
  std::string attachFolder;  // [System] RcvTSDir, "/" added when missing; "" when not set
  // [Setup] KnownSendersOnly=1: "Process" takes in only mails whose sender is
  // the U_EMAIL of a client; off by default.
  bool knownSendersOnly = false;
  // [Setup] AllowPlainText=1: a server on another machine that offers no TLS
  // still gets the password (in plain text); off by default.
  bool allowPlainText = false;
  // [Setup] IdleTimeout: seconds a server may stay silent before the call
  // gives it up; [Setup] RunTimeLimit: seconds one run (a button, a command,
  // a timer's exchange) may take in all. Missing or empty: the defaults; "0":
  // no limit.
  int idleTimeout = kDefaultIdleTimeout;
  int runTimeLimit = kDefaultRunTimeLimit;
  // Why one of those two keys holds no usable value ("" when both do). It is
  // reported when a run starts, not when the mail box opens, so that the
  // settings can still be looked at and mended.
  std::string badTimeLimit;
  // [Setup] Sign=0: mails to a client without a pinned certificate go as
  // they always did, unsigned; on by default. Mails to a pinned client are
  // always signed and encrypted.
  bool sign = true;
  // [Setup] RequireSigned=1: "Process" loads only mails signed by the
  // certificate pinned for their client; off by default.
  bool requireSigned = false;
  // [Setup] ReceiptHours: a sent mail that asked for a receipt and has none
  // this many hours after it went is "not confirmed" (read as
  // readTrustSettings reads it).
  int receiptHours = TrustSettings::kDefaultReceiptHours;
  // The installation's key folder (Keys/ of the program folder), handed to
  // the mail library to sign and decrypt with.
  std::string keyFolder;
  static constexpr int kDefaultIdleTimeout = 30;
  static constexpr int kDefaultRunTimeLimit = 600;
  // A day: more is surely a slip of the keyboard, and would let a stalled
  // server hold the installation's lock for that long.
  static constexpr int kMaxTimeLimit = 86400;
  // The folders for use: a relative value is taken from the program folder;
  // an unset one throws data::FolderError naming its key.
  const std::string& unpackFolder() const;
  const std::string& receiveFolder() const;
};

// Reads programFolder + "System.ini" afresh (a missing key reads as "").
MailSettings readMailSettings(const std::string& programFolder);

// A value of System.ini that a run cannot go on with; the message names the
// key and the value.
class SettingError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// The time limits of one run, fixed when it starts: a run that goes on past
// its deadline starts no further server.
class RunLimits {
 public:
  using Clock = std::chrono::system_clock;
  // The run starts at `start`; throws SettingError when settings.badTimeLimit
  // says a key is unusable.
  explicit RunLimits(const MailSettings& settings, Clock::time_point start = Clock::now());
  bool passed() const;
  // Hands IdleTimeout and Deadline (seconds since the epoch, "0" for none)
  // to the mail library; done before every call, as the library keeps
  // options for the whole process. A library that does not know them
  // refuses them, and its calls then run without these limits.
  void handTo(const data::Libraries& libs) const;

 private:
  int idleTimeout_ = 0;
  std::int64_t deadline_ = 0;  // seconds since the epoch; 0: none
};

// Hands the mail library what it needs beside the time limits, before each
// call: AllowPlainText, KeyFolder and Sign.
void handMailOptions(const data::Libraries& libs, const MailSettings& settings);

// What a server that a run did not start for its deadline reports.
inline constexpr const char* kTimeLimitPassed = "the run's time limit passed";

// Rewrite [Setup] HostName / SMTP (the key is deleted and written again).
void writeHostName(const std::string& programFolder, const std::string& hostName);
void writeSmtpServer(const std::string& programFolder, const std::string& host);
// Writes [Setup] KnownSendersOnly as "1" or "0".
void writeKnownSendersOnly(const std::string& programFolder, bool on);

// "Change Host Name": asks for the name (caption "Change Host Name", prompt
// "Host Name：", the current name as default; cancelling keeps the default).
// An empty answer changes nothing; otherwise `settings.hostName` and the file
// take the answer, which is returned.
std::optional<std::string> changeHostName(data::TdmParceLink& dm, MailSettings& settings);

// "Set Default Server" with `selected` the host picked in the SMTP list ("" for
// none: warns "Please select a SMTP server to be a default SMTP server !").
// Picking the current default writes nothing. Returns true when it changed.
bool setDefaultSmtpServer(data::TdmParceLink& dm, MailSettings& settings, const std::string& selected);

// A MailServer.DAT row. Posting runs the data module's rule that rebuilds the
// SMTP list; an empty Host or Account throws the engine's required-field error
// and nothing is added.
struct MailServerRow {
  std::string host, account, password;
  bool use = true;
  bool isSmtp = false;
  bool isPop3 = false;
};
void addMailServer(data::TdmParceLink& dm, const MailServerRow& row);

// Opens the tables the mail box works with (InBox, OutBox, tblTmpIni, tblIni,
// tblIni2, dbisI_No, dbisI_Num, tblLSndRec, tblMailRegu, MailServer) and
// closes them again as the window does on close (dbisI_No, dbisI_Num and
// MailServer stay open).
void openMailTables(data::TdmParceLink& dm);
void closeMailTables(data::TdmParceLink& dm);

// -- Sending ("Send Mails") -----------------------------------------------------

enum class SendOutcome {
  NoSmtpServer,  // warned "Please set a SMTP server!" (also for "SMTPLabel"); nothing called
  NoHostName,    // warned "Please set a Host name!"; nothing called
  Sent,          // SendMail returned non-zero and gave no reason: "Send mail success"
  // "Send mail fail": SendMail returned 0, or gave a reason (some rows went,
  // others not), or the run's time limit passed before it was called.
  Failed,
};
struct SendReport {
  SendOutcome outcome = SendOutcome::NoSmtpServer;
  int moved = 0;    // finished rows moved to the backup out-box
  int sent = 0;     // rows the library marked as sent by this call
  std::string why;  // the library's reason when it failed, naming the server
};

// Hands the whole out-box to SendMail(DataDir, "OutBox.Dat", smtpServer,
// hostName), says how it went, re-reads OutBox, stamps the row under the
// cursor when the library set its SendFlag but left MailNote empty, and moves
// every row with a MailNote to the backup out-box (also after a failure).
// The first form is a run of its own; the second is part of `limits`' run.
SendReport sendMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings);
SendReport sendMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings,
                     const RunLimits& limits);

// -- Receiving ("Receive Mails") ------------------------------------------------

struct ReceiveReport {
  struct Poll {
    std::string host;
    std::int32_t result = 0;  // ReceiveMail's result: mails stored, or <= 0
    // Why it failed, naming the host; "" when it went well. A server can fail
    // after it stored some mails (the connection broke off): that is a
    // failure too, with a positive result.
    std::string why;
    bool failed() const { return !why.empty(); }
  };
  int total = 0;  // sum of the positive results
  std::vector<Poll> polls;
  std::vector<std::string> failures() const;  // each failed poll's reason
};

// Polls every MailServer row with Use true (IsPop3 is not consulted), in table
// order, with ReceiveMail(DataDir, "InBox.Dat", attachFolder, Host, Account,
// Password); `onPolling` gets each host before its call (the window shows it
// in its status bar). Shows "Receive success! Receive <n> mails!" or
// "Receive finish! No mail received!", re-reads InBox, and from the row under
// the cursor to the last gives every row without a UserCode CurrentUserCode.
// A server that fails adds nothing; the others are still polled. Once the
// run's time limit has passed no further server is called; each of them
// fails with kTimeLimitPassed. A failed server's reason goes to `onFailure`
// (the window shows it in its status bar) as well as into the report.
// The first form is a run of its own; the second is part of `limits`' run.
ReceiveReport receiveMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings,
                           const std::function<void(const std::string& host)>& onPolling = {},
                           const std::function<void(const std::string& why)>& onFailure = {});
ReceiveReport receiveMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings,
                           const RunLimits& limits,
                           const std::function<void(const std::string& host)>& onPolling = {},
                           const std::function<void(const std::string& why)>& onFailure = {});

// -- Processing ("Process") -----------------------------------------------------

struct ProcessReport {
  int examined = 0;       // rows without a MailNote that were looked at
  int loaded = 0;         // rows taken into the data (stamped and logged)
  int repliesQueued = 0;  // automatic replies put in the out-box
  int moved = 0;          // finished rows moved to the backup in-box
  int unknownSenders = 0; // rows finished unread: the sender is no client (KnownSendersOnly)
  int forged = 0;         // answers finished unread: not from the client of the record they name
  int repliesWithheld = 0;  // automatic replies asked for by someone other than the row's client
  int duplicates = 0;     // new documents finished unread: loaded before (kDuplicateNote)
  int untrusted = 0;      // rows finished unread for their signature or its lack ("Refused: not signed", ...)
  int certificatesOffered = 0;  // signers' certificates offered to pin (OfferCert.DAT)
  int receiptsQueued = 0;   // receipts put in the out-box for mails that asked for one
  int receiptsApplied = 0;  // partners' receipts that gave a sent mail its state
  int receiptsRefused = 0;  // partners' receipts finished unapplied (no such mail, not the client, unverified)
  struct Refusal {
    std::string title, file, why;  // the mail's Title, the file handed over, the engine's reason
  };
  // Exchange files the engine refused for their content, replies to no
  // document of ours, forged answers, mails refused for their signature,
  // receipts not applied, and receipts that say the partner refused our
  // mail or received other content than we sent.
  std::vector<Refusal> refused;
};

// The installation cannot be used (a table file missing, locked, damaged,
// read-only or holding another table, a full disk): the run stops at the row
// it was on, which is left as it was, with no reply queued for it.
class ProcessStopped : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// Walks the in-box once, in table order, under the installation's lock
// (data::OperationLock); rows with a MailNote are passed over. With
// settings.knownSendersOnly, a row whose FmAddr is no client's U_EMAIL (case
// aside) is finished at once: MailNote "Unknown sender", nothing loaded, no
// reply queued, and it moves to the backup with the others. An answer (Mail
// "Reply" to a trade document, "AutRpy", or a registered mail's answer) whose
// record exists but whose FmAddr is not the U_EMAIL of that record's client
// (case aside; a record whose code no client has: its own U_EMAIL), or whose
// I_Code/U_Code are not the record's, is finished the same way with MailNote
// "Refused: not the client" or "Refused: other codes", counted in `forged`
// and listed in `refused`. For each other row, one step after another:
//  1. Reply "Auto" and no reply queued yet (SendFlag empty), from the address
//     of the client whose code is the row's I_Code (else it is withheld and
//     counted in `repliesWithheld`): an automatic reply to that client's
//     stored address (Mail "AutRpy", Reply "No", names of the row exchanged,
//     Title "<stamp>     - AutoReply Mail #<U_No>", the routing fields copied)
//     goes to the out-box and SendFlag becomes "1". A row that stays unloaded
//     therefore queues its reply only once.
//  2. Mail "AutRpy": the document of the table named by Table (CQuo, COrd or
//     MailRegu; any other name finds nothing) whose I_No is the row's I_No
//     gets AutRpyNote = the first 24 characters of Title; when there is none,
//     error "Can Not Find the Record of I_No =<I_No>！".
//  3. Type other than "ReguMail" with Mail "New" or "Reply": the unpack settings
//     file is looked up with dm.GetIniFile(I_Code, Type, Table, Mail, "UnPack")
//     and the row's exchange file (exchangeFile) is loaded with PLMailToDB
//     (New) or StreamToDB (Reply) and iniFolder + that name, exactly once per
//     row (Libraries::loadOnce, keyed on the row id and the file); a reply only
//     into the document the row names (I_No), which the engine checks against
//     the file. A refused file, or a reply to no document of ours, leaves the
//     row as it was and is listed in `refused`; an unusable installation
//     throws ProcessStopped. A reply changes the partner's fields of the
//     document and its lines but not the codes and addresses, and lines it
//     adds carry the partner's values only.
//  4. Type "ReguMail": merged into MailRegu.DAT: Mail "New" draws a number from
//     GetI_No.DAT and appends an entry dated today; the entry whose I_No is the
//     working number gets the partner's number, title, text, attachments, codes
//     and addresses (a new entry only: an answer keeps the entry's) and the
//     names split from MailFrom and MailTo (splitNameString:
//     U_AttName, U_DepName, I_Name from MailFrom; I_AttName, I_DepName, U_Name
//     from MailTo), and MAIL becomes "Reply". No such entry: silently not loaded.
//  5. A loaded row gets its MailNote stamp and one LSndRec.DAT row (I_NO: the
//     new document's number for Mail "New", else the row's I_No; Action
//     "RcvMail"; MAIL; LOGNOTE stamp; for trade documents IniFile and TMPFILENM,
//     the exchange file's name cut to 19 characters).
// An answer of steps 2 and 4 whose record is no longer in the working
// tables but in the backup (backed up before the answer came) is applied to
// it there, with the same check of sender and codes, and its log row goes to
// the backup LSndRec.DAT with the record's other log rows. A new trade
// document (Mail "New") whose exchange file is byte for byte one loaded before
// from the same I_Code/U_Code under the same U_No, into a document that still
// exists, is finished unread with MailNote kDuplicateNote, counted in
// `duplicates` and listed in `refused` (a changed document loads as usual).
// The loads of step 3 are handed to the engine up to 50 rows in a row at a
// time and commit together (Libraries::loadMany), before the first of those
// rows goes on. Each row's writes of steps 1, 2, 4 and 5 commit together,
// right after its load. At the end every row with a MailNote moves to the
// backup in-box. A crash or a failure at any point leaves every row in one
// place, and the next run finishes a row whose document was loaded instead of
// loading it again.
//
// Signed, encrypted and receipt-asking mails are judged by what the mail
// library found (InBoxTrust.DAT) against the certificate pinned for the
// row's client (the client of its I_Code whose U_EMAIL is FmAddr), before
// anything of them loads: a mail that could not be opened or verified, one
// signed by another certificate than the pinned one (or by any certificate,
// with requireSigned, when none is pinned), one signed by an expired or not
// yet valid pin, and an unsigned one when the client has a pin or
// requireSigned is set, is finished unread with a "Refused: ..." MailNote,
// counted in `untrusted` and listed in `refused`. A signed mail of a client
// without a pin loads, and its certificate is offered (OfferCert.DAT) in
// the commit that finishes it. A mail that asked for a receipt gets one,
// queued in the out-box in the commit that finishes the row (processed, or
// refused with the short reason), to the stored address of the client that
// sent it, and never to anyone else. A receipt row (Type "Receipt") loads
// nothing and is never answered: it gives the sent mail it names its state
// in OutBoxReceipt.DAT (a "mismatch" stays), or is finished unapplied with
// "Refused: no such mail" / "Refused: not the client".
ProcessReport processMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings);

// The exchange file among the paths of an in-box row's Attachment (one a
// line, blanks trimmed): the first with the extension .xml or .dss, else the
// first path; "" when there is none.
std::string exchangeFile(const std::string& attachment);

// Parts of a registered mail's name string: the text before the first comma,
// between the first and second, between the second and third. A part not
// followed by a comma is empty, and so is every part after it.
struct NameParts {
  std::string first, second, third;
};
NameParts splitNameString(std::string_view nameString);

// -- Exchange (a timer's one command) ------------------------------------------------

struct ExchangeReport {
  int sent = 0, received = 0, loaded = 0;
  std::vector<std::string> failures;  // one line each: a server that failed, a refused file
  bool ok() const { return failures.empty(); }
};

// Sends the out-box (when there is something to send), receives from every
// server in use and processes, in that order, under one hold of the
// installation's lock and within one run's time limits. Messages go to dm.prompt() as the three buttons show
// them; what went wrong is collected in `failures`.
ExchangeReport exchange(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings);

// -- Backup ------------------------------------------------------------------------

// Moves every row of `working` whose MailNote is non-empty into the table
// `backupTable` ("InBox" or "OutBox") in the BackupDir that SystemValues holds
// now, each row copied by field name and deleted in one atomic step, then goes
// to the first row with all rows shown. A backup table that is missing or lacks
// a field of the working table throws store::Error before anything moves.
// Returns how many rows moved.
int moveFinishedRows(data::TdmParceLink& dm, store::Table& working, const std::string& backupTable);

// The two "Backup" buttons: finished rows of InBox / OutBox to the backup folder.
// The in-box's move also drops, in the same commit, every entry of the load
// ledger (InBoxLoad.DAT) and of InBoxTrust.DAT but those of rows still
// waiting: an entry is needed only until its row is stamped, and a later row
// may get the same row id.
int backupInBox(data::TdmParceLink& dm);
int backupOutBox(data::TdmParceLink& dm);

}  // namespace mail
