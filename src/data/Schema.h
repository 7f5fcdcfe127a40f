// The layout of every table file the program uses, in one place. Everything
// that creates, opens, copies or checks a .DAT file takes its field list from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/TableDef.h"

namespace data::schema {

// Every table of the database folder, in a fixed order: Client.DAT, CQuo.DAT,
// COrd.DAT, CQuosub.DAT, COrdsub.DAT, OutBox.DAT, InBox.DAT, MailServer.DAT,
// LSndRec.DAT, Citem.DAT, clieitem.DAT, LTblIni.DAT, XTblini.DAT, LUser.DAT,
// MailRegu.DAT, GetI_No.DAT, GetI_Num.DAT.
const std::vector<store::TableDef>& workingTables();

// File names of the tables kept in the backup folder. Each has the same layout
// as its namesake among the working tables.
const std::vector<std::string>& backupTableFiles();

// The ledger of received documents and replies loaded into the tables: one
// row for each in-box row whose exchange file the engine loaded, written in
// the same transaction as the load, and dropped when that in-box row is
// stamped as processed. LoadKey is the in-box row's key (its row id and the
// file), I_No the own document the load wrote. Made by setup; the engine
// makes it when an older installation lacks it.
inline constexpr const char* kLoadLedgerFile = "InBoxLoad.DAT";
const store::TableDef& loadLedger();

// The mails sent from the out-box, one row for each out-box row from its
// first attempt on. MessageId is chosen before the first attempt and carried
// by every attempt of that row, so that a partner who took the mail once
// knows the copy a crash makes the next send repeat. OutKey ties the entry
// to its waiting out-box row (the row id with what tells that row from a
// later one under the same id) and is cleared once the row is sent; Sent is
// then its sent stamp. Type, Table, I_No, Mail and ToAddr name what the mail
// carries and to whom. Made by setup; the mail library makes it when an older
// installation lacks it.
inline constexpr const char* kSentMailsFile = "OutBoxSent.DAT";
const store::TableDef& sentMails();
// Partners' certificates pinned by the user: at most one row per client
// (I_CODE), holding the certificate (PEM) and its SHA-256 fingerprint. Made
// by setup; made when first needed in an installation that lacks it.
inline constexpr const char* kPinnedCertificateFile = "PinCert.DAT";
const store::TableDef& pinnedCertificates();

// Layout by file name, matched without regard to case ("inbox.dat" finds
// InBox.DAT). Throws std::out_of_range naming the file when it is unknown.
const store::TableDef& table(std::string_view fileName);

}  // namespace data::schema
