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

// Partners' certificates pinned by the user: at most one row per client
// (I_CODE), holding the certificate (PEM) and its SHA-256 fingerprint. Made
// by setup; made when first needed in an installation that lacks it.
inline constexpr const char* kPinnedCertificateFile = "PinCert.DAT";
const store::TableDef& pinnedCertificates();

// Layout by file name, matched without regard to case ("inbox.dat" finds
// InBox.DAT). Throws std::out_of_range naming the file when it is unknown.
const store::TableDef& table(std::string_view fileName);

}  // namespace data::schema
