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
// The new documents taken in from partners: Key (who sent it, under which
// partner number, and a digest of the exchange file) and the I_No of our
// document it became, so that a second mail of an unchanged document is not
// loaded twice. Made by setup; Process makes it when an older installation
// lacks it.
inline constexpr const char* kReceivedDocumentsFile = "InBoxDocs.DAT";
const store::TableDef& receivedDocuments();

// Partners' certificates pinned by the user: at most one row per client
// (I_CODE), holding the certificate (PEM) and its SHA-256 fingerprint. Made
// by setup; made when first needed in an installation that lacks it.
inline constexpr const char* kPinnedCertificateFile = "PinCert.DAT";
const store::TableDef& pinnedCertificates();

// What each signed or receipt-asking mail sent from the out-box carried, and
// what its receipt said; one row per MessageId (as in OutBoxSent.DAT). The
// mail library writes Mic (base64 SHA-256 of the signed content, then ", sha-256";
// one line per attempt of the row, every attempt composes anew), Asked ("1"
// when the mail asked for a receipt), Signed and Encrypted ("1"), before the
// mail goes. Process writes what the receipt said: State "confirmed",
// "refused" (Note holds the partner's reason) or "mismatch" (Note holds the
// MIC received), StateDate the receipt's stamp, ReceiptSigned "1" when the
// receipt was signed by the partner's pinned certificate ("" unsigned or
// signed by a certificate not pinned). An asked row without State is
// "not confirmed" once [Setup] ReceiptHours have passed since it was sent.
inline constexpr const char* kSentReceiptsFile = "OutBoxReceipt.DAT";
const store::TableDef& sentReceipts();

// What the mail library found in each signed, encrypted or receipt-asking
// mail it stored in the in-box, for Process to judge: one row per in-box row,
// InRow its row id, with the row's InDate+" "+InTime (InStamp) and FmAddr so
// that an entry left by a row since deleted is never taken for a newer row
// under the same id. Signed/Encrypted "1"; Problem "" or why the mail could not
// be opened or verified ("cannot be decrypted with our keys", "the signature
// does not verify: …"); Signer the signer's certificate (PEM) as the mail
// carried it, Fingerprint its SHA-256 fingerprint (as Certificate prints it);
// Mic the received content's MIC ("<base64>, sha-256"); ReceiptTo the address
// of Disposition-Notification-To ("" when no receipt was asked),
// ReceiptSigned "1" when a signed receipt was asked; MessageId the mail's
// Message-ID without brackets. Made by setup; the mail library makes it when
// an older installation lacks it.
inline constexpr const char* kInBoxTrustFile = "InBoxTrust.DAT";
const store::TableDef& inBoxTrust();

// Certificates that signed mails of clients brought, offered to the user to
// pin ("trust this certificate?"): one row per client and fingerprint, the
// newest Offered stamp winning. Written by Process with the row that brought
// it; dropped when the user pins or declines it.
inline constexpr const char* kOfferedCertificateFile = "OfferCert.DAT";
const store::TableDef& offeredCertificates();

// Layout by file name, matched without regard to case ("inbox.dat" finds
// InBox.DAT). Throws std::out_of_range naming the file when it is unknown.
const store::TableDef& table(std::string_view fileName);

}  // namespace data::schema
