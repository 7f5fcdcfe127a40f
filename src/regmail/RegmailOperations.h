// The registered mail window's operations, without windows: new entries and
// copies, the client list updated from an entry, attachments, queueing an
// entry in the out-box and moving it with its log to the backup folder.
//
// They work on the data module's tblMailRegu (the current entry), with
// tblSndMailRegu as its log and OutBox, tblClient, dbisI_No beside it; the
// caller opens them (openRegmailTables). They talk to the user only through
// dm.prompt() with the exact texts the window shows and return whether they
// did their work: false means they stopped with a message (or a "No") and
// wrote nothing. Table engine failures throw store::Error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/TdmParceLink.h"

namespace regmail {

// What "Append" may be given beyond the client code (the command line's
// --title, --remark and --attach; the dialog gives none).
struct NewEntry {
  std::string title;
  std::string remark;
  std::vector<std::string> attachments;  // paths, made absolute
};

// Opens tblClient, tblMailRegu, tblMailReguCopy, tblSndMailRegu, tblLSndRec
// and OutBox, as the menu and the window do; closes the window's four again.
void openRegmailTables(data::TdmParceLink& dm);
void closeRegmailTables(data::TdmParceLink& dm);

// Puts tblMailRegu on the entry numbered `number`; false without a message
// when there is none.
bool locateEntry(data::TdmParceLink& dm, const std::string& number);

// "Confirm" of the Append dialog. A code that is no client asks "New I_Code ,
// Append " (No stops). Draws a number from GetI_No.DAT and posts one entry
// through tblMailRegu: I_NO, I_DATE today, I_CODE, and for a known client its
// names, addresses, partner and Reply. An attachment that cannot be read
// stops with attachmentUnreadable before anything is written. Returns the new
// number with tblMailRegu on it.
std::optional<std::string> appendEntry(data::TdmParceLink& dm, const std::string& code, const NewEntry& extra = {});

// "Copy": a new entry (new number, today's date) with the current entry's
// own-side text and both parties, through tblMailReguCopy: the partner's
// answer, MAIL and AUTRPYNOTE stay empty. An empty I_CODE stops with
// kICodeEmpty. tblMailRegu ends on the last row. Returns the new number.
std::optional<std::string> copyEntry(data::TdmParceLink& dm);

// "Upd Client": the entry's names, addresses, partner and Reply into the
// client with its I_CODE (a new client row when there is none).
bool updateClient(data::TdmParceLink& dm);

// A click into the attachment memo: puts the entry in edit and adds the
// picked file's full path as a new last line of I_ATTACH (not posted).
// False when nothing was picked.
bool pickAttachment(data::TdmParceLink& dm);
void addAttachment(data::TdmParceLink& dm, const std::string& path);

// The paths of an I_ATTACH text, one a line, blank lines left out.
std::vector<std::string> attachmentPaths(const std::string& attach);
// The refusal for an attached file that is gone or cannot be read.
std::string attachmentUnreadable(const std::string& path);

// "Send Mail": one log row ("SndMail") and one waiting out-box row, written
// in one commit, then "I_No = <n> is Ready for Sending in OutBox". Stops with
// kICodeEmpty, or naming the first attached file that does not exist or
// cannot be read, writing nothing. Pending edits are posted first.
bool sendEntry(data::TdmParceLink& dm);

// "Backup": asks "Sure to Backup I_No =<n>" (Yes, No, Cancel), then moves the
// entry and its log rows into the backup folder's MailRegu.DAT and
// LSndRec.DAT in one commit (see data::moveToBackup). An empty I_NO stops
// with kICodeEmpty.
bool backupEntry(data::TdmParceLink& dm);

}  // namespace regmail
