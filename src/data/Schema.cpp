/*
 * Builds the field and index definitions of every table file from shared field blocks, and hands
 * them out by reference. Each definition is held in a function-local static, so it is built once
 * on first use and stays valid for the rest of the program. The working tables are assembled in a
 * fixed order from the block builders, and each of the later tables has its own accessor. table()
 * searches the working tables first, then those accessors, and throws for any other name.
 */
#include "data/Schema.h"

#include <stdexcept>
#include <utility>

#include "store/Names.h"

namespace data::schema {

using store::autoInc;
using store::boolean;
using store::date;
using store::FieldDef;
using store::IndexDef;
using store::memo;
using store::real;
using store::TableDef;
using store::text;

namespace {

using Fields = std::vector<FieldDef>;

// Blocks are appended in call order, so reordering the calls changes the field order of the table.
void append(Fields& to, const Fields& block) { to.insert(to.end(), block.begin(), block.end()); }

// Own company and partner, as copied between a client record and a document
// header. The two sides are not mirror images: the partner's contact name and
// mobile number are wider.
Fields partyBlock() {
  // Thirty-two fields: sixteen for our side, then sixteen for the partner, in the same order.
  // Entry n of the I_ half pairs with entry n+16, which lets a copy between sides go by position.
  return {
      text("I_CODE", 20),    text("I_NAME", 20),    text("I_UNICODE", 10), text("I_DEPCODE", 10),
      text("I_DEPNAME", 20), text("I_ATTCODE", 10), text("I_ATTNAME", 10), text("I_TEL", 20),
      text("I_FAX", 20),     text("I_MBTEL", 10),   text("I_EMAIL", 60),   text("I_ZIP", 6),
      text("I_ADDR", 60),    text("I_CITY", 30),    text("I_STATE", 30),   text("I_NATION", 30),

      text("U_CODE", 20),    text("U_NAME", 20),    text("U_UNICODE", 10), text("U_DEPCODE", 10),
      text("U_DEPNAME", 20), text("U_ATTCODE", 10), text("U_ATTNAME", 20), text("U_TEL", 20),
      text("U_FAX", 20),     text("U_MBTEL", 20),   text("U_EMAIL", 60),   text("U_ZIP", 6),
      text("U_ADDR", 60),    text("U_CITY", 30),    text("U_STATE", 30),   text("U_NATION", 30),
  };
}

// Eleven terms fields shared by client records and document headers; TAXRATE is the only number
// among them.
Fields termsBlock() {
  return {
      text("TAXTYPE", 10),   real("TAXRATE"),     text("INVOTYPE", 10),  text("CURRENCY", 10),
      text("PRICETERM", 60), text("PAYTERM", 60), text("PACKING", 60),   text("EXPOHBR", 60),
      text("IMPOHBR", 60),   text("SHIPWAY", 60), text("SHIPADDR", 100),
  };
}

// Nine payment fields, all text, placed after the terms block in both the client and the header
// layouts.
Fields paymentBlock() {
  return {
      text("PAYWAY", 10),    text("WT_BANK", 60),   text("WT_ACCT", 60),
      text("ACCT_NAME", 60), text("CARD_TYPE", 20), text("CARD_NO", 20),
      text("CARD_NAME", 60), text("CARD_EXPI", 8),  text("OUTMODE", 3),
  };
}

// The client record adds up to 32 party + 11 terms + 9 payment + 2 = 54 fields, with one index on
// I_CODE.
TableDef client() {
  TableDef t{"Client.DAT", {}, {{"I_CODE", {"I_CODE"}}}};
  append(t.fields, partyBlock());
  append(t.fields, termsBlock());
  append(t.fields, paymentBlock());
  append(t.fields, {text("REPLY", 6), real("DiscRatio")});
  return t;
}

// Sales and purchase headers share one layout so that documents can be copied
// between the two file sets field by field.
TableDef documentHeader(std::string fileName) {
  // Both CQuo.DAT and COrd.DAT get exactly this list and declare no index. It holds 87 fields:
  // CATEGORY, 11 own, 11 partner, 32 party, 11 terms, 6 dates and numbers, 9 payment and 6 notes.
  TableDef t{std::move(fileName), {}, {}};
  t.fields = {text("CATEGORY", 1)};
  append(t.fields, {
                       text("I_NO", 14),
                       date("I_DATE"),
                       text("I_TRANNO", 20),
                       text("I_REFNO", 20),
                       text("I_TITLE", 60),
                       real("I_SALAMT"),
                       real("I_TAXAMT"),
                       real("I_TOTAMT"),
                       text("I_PASS", 8),
                       memo("I_REMARK"),
                       memo("I_STATUS"),
                   });
  // The partner's side of the same eleven fields.
  append(t.fields, {
                       text("U_NO", 14),
                       date("U_DATE"),
                       text("U_TRANNO", 20),
                       text("U_REFNO", 20),
                       text("U_TITLE", 60),
                       real("U_SALAMT"),
                       real("U_TAXAMT"),
                       real("U_TOTAMT"),
                       text("U_PASS", 8),
                       memo("U_REMARK"),
                       memo("U_STATUS"),
                   });
  // The party and terms blocks come after the two document halves here, whereas in Client.DAT they
  // come first.
  append(t.fields, partyBlock());
  append(t.fields, termsBlock());
  append(t.fields, {
                       date("EXDLVDATE"),
                       date("EXARVDATE"),
                       date("ACDLVDATE"),
                       date("ACARVDATE"),
                       text("INCONO", 10),
                       text("PAYNO", 20),
                   });
  append(t.fields, paymentBlock());
  append(t.fields, {
                       text("REPLY", 6),
                       text("MAIL", 6),
                       text("AUTRPYNOTE", 24),
                       text("CFIRMNOTE", 24),
                       text("LUPDNOTE", 24),
                       text("PostFlag", 1),
                   });
  return t;
}

// Lines keep insertion order as their natural order; the named indexes serve
// the header/lines link and the line number.
TableDef documentLines(std::string fileName) {
  // Thirty fields per line. I_NO links a line to its header, and I_NUM names the line itself.
  return {
      std::move(fileName),
      {
          text("I_NUM", 18),   text("I_NO", 14),     text("U_NUM", 18),      text("U_NO", 14),
          text("I_CODE", 20),  text("I_ITEMNO", 20), text("I_ITEMNAME", 40), text("I_BARCODE", 20),
          text("TAXTYPE", 10), real("TAXRATE"),      text("STDUNIT", 10),    real("I_QTY"),
          real("I_PRICE"),     real("I_AMT"),        real("I_SALAMT"),       real("I_TAXAMT"),
          real("I_TOTAMT"),    real("STKQTY"),       text("PackUnit", 10),   real("PACKQTY"),
          text("U_CODE", 20),  text("U_ITEMNO", 20), text("U_ITEMNAME", 40), text("U_BARCODE", 20),
          real("U_QTY"),       real("U_PRICE"),      real("U_SALAMT"),       real("U_TAXAMT"),
          real("U_TOTAMT"),    text("POSTFLAG", 1),
      },
      {{"I_NO", {"I_NO"}}, {"I_NUM", {"I_NUM"}}}};
}

// Out-box and in-box carry the same routing fields, but differ in their date,
// attachment and flag fields and in the width of Type, so each is written out.
TableDef outBox() {
  // Twenty-five fields; Type is 8 characters wide here, against 10 in the in-box.
  return {"OutBox.DAT",
          {
              text("OutDate", 8),  text("OutTime", 8),  text("MailFrom", 60), text("FmAddr", 60),
              text("Title", 200),  memo("Lines"),       text("MailTo", 60),   text("ToAddr", 60),
              memo("Attach"),      memo("BC"),          memo("BCC"),          text("Type", 8),
              text("Table", 20),   text("CateName", 8), text("I_No", 14),     text("U_No", 14),
              text("I_Code", 20),  text("U_Code", 20),  text("I_Pass", 8),    text("U_Pass", 8),
              text("Mail", 8),     text("Reply", 8),    text("UserCode", 8),  text("MailNote", 24),
              text("SendFlag", 1),
          },
          {}};
}

// Twenty-six fields. Attachments take two memo fields here where the out-box has one, and InFlag
// and PassFlag have no out-box counterpart.
TableDef inBox() {
  return {"InBox.DAT",
          {
              text("InDate", 8),    text("InTime", 8),   text("MailFrom", 60), text("FmAddr", 60),
              text("Title", 200),   memo("Lines"),       text("MailTo", 60),   text("ToAddr", 60),
              memo("Attachment"),   memo("AttachFile"),  text("InFlag", 1),    text("PassFlag", 1),
              text("Type", 10),     text("Table", 20),   text("CateName", 8),  text("I_No", 14),
              text("U_No", 14),     text("I_Code", 20),  text("U_Code", 20),   text("I_Pass", 8),
              text("U_Pass", 8),    text("Mail", 8),     text("Reply", 8),     text("UserCode", 8),
              text("MailNote", 24), text("SendFlag", 1),
          },
          {}};
}

TableDef mailServer() {
  // The mail library cannot use a server row without host and account, so the
  // engine refuses to post one. Providers' host names ("imaps://outlook.
  // office365.com:993") and accounts need the 60 characters.
  return {"MailServer.DAT",
          {
              text("Host", 60, true),
              text("Account", 60, true),
              text("Password", 60),
              boolean("Use", true),
              boolean("IsSmtp"),
              boolean("IsPop3"),
          },
          {}};
}

// One row per logged action on a document, looked up through its I_NO index.
TableDef sendLog() {
  return {"LSndRec.DAT",
          {
              text("I_NO", 14),
              text("Action", 10),
              text("MAIL", 10),
              text("LOGNOTE", 24),
              text("IniFile", 20),
              text("TMPFILENM", 24),
          },
          {{"I_NO", {"I_NO"}}}};
}

// The catalogue declares no index; its three quantities are kept as numbers.
TableDef catalogue() {
  return {"Citem.DAT",
          {
              text("I_ItemNo", 20),
              text("I_ItemName", 40),
              text("I_Barcode", 20),
              real("OnwayQty"),
              real("StockQty"),
              real("DelivQty"),
          },
          {}};
}

// Twenty-one fields. The own and partner item names are the same widths as in the document lines
// (20 and 40), and two single-field indexes serve lookups by client and by item.
TableDef clientItems() {
  return {
      "clieitem.DAT",
      {
          text("I_Code", 20),  text("I_ItemNo", 20), text("I_ItemName", 40), text("I_Barcode", 20),
          text("TaxType", 10), real("TaxRate"),      text("StdUnit", 10),    real("ListPrice"),
          real("DiscRatio"),   real("DiscPrice"),    real("I_Qty"),          real("I_Price"),
          text("StkUnit", 10), real("StkRatio"),     text("PackUnit", 10),   real("PackRatio"),
          text("U_Code", 20),  text("U_ItemNo", 20), text("U_ItemName", 40), text("U_Barcode", 20),
          text("Template", 1),
      },
      {{"I_Code", {"I_Code"}}, {"I_ItemNo", {"I_ItemNo"}}}};
}

// Per-client settings: at most one row per client, type, table and mail kind.
TableDef clientIniFiles() {
  // All four key columns are 10 characters wide, I_Code included, whereas Client.DAT's I_CODE is
  // 20.
  return {"LTblIni.DAT",
          {
              text("I_Code", 10),
              text("Type", 10),
              text("Table", 10),
              text("Mail", 10),
              text("Pack", 10),
              text("UnPack", 10),
          },
          {{"PRIMARY", {"I_Code", "Type", "Table", "Mail"}, true, true}}};
}

// Defaults: wider than the per-client table, and the table column is spelt TABLE.
TableDef defaultIniFiles() {
  // No index is declared, so this layout itself puts no limit on repeated Type/TABLE/Mail rows.
  return {"XTblini.DAT",
          {
              text("Type", 10),
              text("TABLE", 20),
              text("Mail", 10),
              text("Pack", 20),
              text("UnPack", 20),
          },
          {}};
}

// Code and password are four characters each; no index is declared.
TableDef users() {
  return {"LUser.DAT",
          {
              text("USERCODE", 4),
              text("USERNAME", 20),
              text("USERPASS", 4),
              text("AUTHORITY", 10),
          },
          {}};
}

// Registered mails carry only part of the party block, with its widths.
TableDef registeredMail() {
  // Twenty-three fields with no index. The party names keep the party block's widths: I_ATTNAME
  // 10, U_ATTNAME 20.
  return {
      "MailRegu.DAT",
      {
          text("I_NO", 14),      date("I_DATE"),        text("I_TITLE", 60),    memo("I_REMARK"),
          memo("I_ATTACH"),      text("U_NO", 14),      date("U_DATE"),         text("U_TITLE", 60),
          memo("U_REMARK"),      memo("U_ATTACH"),      text("I_CODE", 20),     text("I_NAME", 20),
          text("I_DEPNAME", 20), text("I_ATTNAME", 10), text("I_EMAIL", 60),    text("U_CODE", 20),
          text("U_NAME", 20),    text("U_DEPNAME", 20), text("U_ATTNAME", 20),  text("U_EMAIL", 60),
          text("REPLY", 6),      text("MAIL", 6),       text("AUTRPYNOTE", 24),
      },
      {}};
}

// A number is drawn by posting an empty row and reading back the counter.
TableDef counter(std::string fileName, std::string counterField) {
  // The counter field comes first, followed by Table and Note; GetI_No.DAT and GetI_Num.DAT differ
  // only in the counter's name.
  return {std::move(fileName),
          {autoInc(std::move(counterField)), text("Table", 20), text("Note", 24)},
          {}};
}

// The order here is the order workingTables() returns and table() searches. The two header tables
// and the two line tables come from the same builders, given different file names.
std::vector<TableDef> buildWorkingTables() {
  return {
      client(),
      documentHeader("CQuo.DAT"),
      documentHeader("COrd.DAT"),
      documentLines("CQuosub.DAT"),
      documentLines("COrdsub.DAT"),
      outBox(),
      inBox(),
      mailServer(),
      sendLog(),
      catalogue(),
      clientItems(),
      clientIniFiles(),
      defaultIniFiles(),
      users(),
      registeredMail(),
      counter("GetI_No.DAT", "I_No"),
      counter("GetI_Num.DAT", "I_Num"),
  };
}

}  // namespace

const std::vector<TableDef>& workingTables() {
  // A function-local static is initialized once, even when several threads make the first call
  // together.
  static const std::vector<TableDef> tables = buildWorkingTables();
  return tables;
}

// Eight names, each also among the working tables, so table() returns the layout a backup file
// must have.
const std::vector<std::string>& backupTableFiles() {
  static const std::vector<std::string> files = {
      "InBox.DAT", "OutBox.DAT",  "LSndRec.DAT", "MailRegu.DAT",
      "CQuo.DAT",  "CQuosub.DAT", "COrd.DAT",    "COrdsub.DAT",
  };
  return files;
}

const TableDef& loadLedger() {
  // The ledger's one index is on LoadKey, the in-box row's key.
  static const TableDef def = {kLoadLedgerFile,
                               {memo("LoadKey"), text("I_No", 14), text("Mail", 8), text("Loaded", 24)},
                               {{"LoadKey", {"LoadKey"}, true}}};
  return def;
}

const TableDef& sentMails() {
  // Two indexes, one on MessageId and one on OutKey, so an entry can be found by its mail or by
  // its waiting out-box row.
  static const TableDef def = {kSentMailsFile,
                               {memo("MessageId"), memo("OutKey"), text("Type", 8), text("Table", 20),
                                text("I_No", 14), text("Mail", 8), text("ToAddr", 60), text("Chosen", 24),
                                text("Sent", 24)},
                               {{"MessageId", {"MessageId"}, true}, {"OutKey", {"OutKey"}, true}}};
  return def;
}


const TableDef& pinnedCertificates() {
  // Width 95 is what 32 SHA-256 bytes take as two hex digits each plus a separator between pairs
  // (64 + 31).
  static const TableDef def = {kPinnedCertificateFile,
                               {text("I_CODE", 20), text("Fingerprint", 95), memo("Certificate"), text("Pinned", 24)},
                               {{"I_CODE", {"I_CODE"}, true}}};
  return def;
}

const TableDef& receivedDocuments() {
  // Two fields only: the memo Key, indexed, and the I_No it became.
  static const TableDef def = {kReceivedDocumentsFile, {memo("Key"), text("I_No", 14)}, {{"Key", {"Key"}, true}}};
  return def;
}

const TableDef& sentReceipts() {
  // The single-character fields hold "1" or stay empty, and State is 12 wide, which fits "not
  // confirmed" minus its last letter but every stored state word in full.
  static const TableDef def = {kSentReceiptsFile,
                               {memo("MessageId"), memo("Mic"), text("Asked", 1), text("Signed", 1),
                                text("Encrypted", 1), text("State", 12), text("StateDate", 24), memo("Note"),
                                text("ReceiptSigned", 1)},
                               {{"MessageId", {"MessageId"}, true}}};
  return def;
}

const TableDef& inBoxTrust() {
  // InStamp is 17 wide: InDate (8) + " " + InTime (8).
  static const TableDef def = {kInBoxTrustFile,
                               {text("InRow", 20), text("InStamp", 17), text("FmAddr", 60), memo("MessageId"),
                                text("Signed", 1), text("Encrypted", 1), memo("Problem"), memo("Signer"),
                                text("Fingerprint", 95), text("Mic", 80), text("ReceiptTo", 60),
                                text("ReceiptSigned", 1)},
                               {{"InRow", {"InRow"}, true}}};
  return def;
}

const TableDef& offeredCertificates() {
  // The index spans I_CODE and Fingerprint together, so one client may have several offered
  // certificates, one per fingerprint.
  static const TableDef def = {kOfferedCertificateFile,
                               {text("I_CODE", 20), text("FmAddr", 60), text("Fingerprint", 95), memo("Certificate"),
                                text("Offered", 24)},
                               {{"Offer", {"I_CODE", "Fingerprint"}, true}}};
  return def;
}

// The lookup is a linear scan: the 17 working tables in build order, then the seven later tables;
// the first name that matches wins. For example, "cquosub.dat" returns the line layout built for
// CQuosub.DAT.
const TableDef& table(std::string_view fileName) {
  for (const auto& t : workingTables())
    if (store::sameName(t.fileName, fileName)) return t;
  if (store::sameName(fileName, kLoadLedgerFile)) return loadLedger();
  if (store::sameName(fileName, kSentMailsFile)) return sentMails();
  if (store::sameName(fileName, kPinnedCertificateFile)) return pinnedCertificates();
  if (store::sameName(fileName, kReceivedDocumentsFile)) return receivedDocuments();
  if (store::sameName(fileName, kSentReceiptsFile)) return sentReceipts();
  if (store::sameName(fileName, kInBoxTrustFile)) return inBoxTrust();
  if (store::sameName(fileName, kOfferedCertificateFile)) return offeredCertificates();
  // Any name that matches none of the tables ends here, the empty name included.
  throw std::out_of_range("unknown table file: " + std::string(fileName));
}

}  // namespace data::schema
