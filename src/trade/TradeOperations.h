// The trade document window's operations, without windows: creating a
// document, updating the client from it, recalculating its amounts, the test
// of the line buttons, and sending it to the out-box.
//
// Every operation works on the data module's tblTrans (the current header)
// and tblTransSub (its lines), which the caller has opened on the mode's
// files (dm.selectTradeFiles). It talks to the user only through dm.prompt()
// with the exact texts the window shows, and returns whether it did its work:
// false means it stopped with a message (or a "No") and wrote nothing. Table
// engine failures are not caught: they throw store::Error, as a window would
// show them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/Libraries.h"
#include "data/TdmParceLink.h"

namespace trade {

// "I_Code is Empty !" and "Please Enter I_Code First", one message in two lines.
extern const char* const kICodeEmpty;

// -- Documents --------------------------------------------------------------------

// The mode's category names for "1", "2", "3": "Quote", "Sales", "SaRet" when
// tblTrans is on CQuo.DAT, else "Order", "Purch", "PuRet".
std::vector<std::string> categoryNames(const data::TdmParceLink& dm);

// "Confirm" of the Append dialog. An empty category stops with "Category
// Empty "; a name outside the mode's list gives an empty CATEGORY. A code that
// is no client asks "New I_Code , Append " (No stops); an empty code skips the
// client. Draws the number from GetI_No.DAT and posts one header: CATEGORY,
// I_NO, I_DATE today, I_CODE and, for a known client, every client field but
// DiscRatio. Returns the new I_NO with tblTrans standing on it; nullopt when
// it stopped, with nothing written.
std::optional<std::string> appendDocument(data::TdmParceLink& dm, const std::string& clientCode,
                                          const std::string& categoryName);

// "Upd Client": copies every client field but DiscRatio from the current
// header into the client whose I_CODE equals the header's (a new client row
// when there is none), posted through tblClient with its rule. An empty
// I_CODE stops with kICodeEmpty.
bool updateClient(data::TdmParceLink& dm);

// The test before "Add Detail", "Updat Detail", "COPY fm TPL" and "SAVE to
// TPL": false, after showing kICodeEmpty, when the current header has no I_NO.
bool requireDocumentNumber(data::TdmParceLink& dm);

// Puts tblTrans on the document numbered `number` (exact). False without a
// message when there is none.
bool locateDocument(data::TdmParceLink& dm, const std::string& number);

// -- Amounts ------------------------------------------------------------------------

// "ReCal Amt": computes every line's PACKQTY, STKQTY, I_AMT, I_TOTAMT,
// I_SALAMT, I_TAXAMT (unrounded) and the header's three sums, which are
// posted with the header's rule. Pending edits of header and lines are posted
// first. Every line is checked before anything is written: a TAXTYPE other
// than "Exem", "Excl", "Incl" or empty, an "Incl" rate of -1 or an amount
// that is not a finite number stops with a message naming the item, and
// nothing changes. Lines and header are written in one transaction. The line
// cursor returns to the line it stood on.
bool recalculateAmounts(data::TdmParceLink& dm);

// "Get U Pr/Qty": sets every line's I_QTY and I_PRICE from U_QTY and U_PRICE
// (empty gives 0) and recalculates as above, in the same transaction and with
// the same refusals. The line cursor ends on the last line.
bool getUPriceQty(data::TdmParceLink& dm);

// -- Sending --------------------------------------------------------------------------

// "Send Mail": has the engine write the current document into a new file in
// SndTSDir (extension OUTMODE, settings from GetIniFile(..., "Pack") in
// IniSDir), then writes the log row ("SndMail") of LSndRec.DAT and the
// waiting row of OutBox.DAT in one transaction and says "I_No = <n> is Ready
// for Sending in OutBox". Stops with kICodeEmpty, "Email Address is Empty!",
// or "Sending Fail." when the engine makes no file or refuses; then neither
// row is written. Pending edits of header and lines are posted first.
bool sendDocument(data::TdmParceLink& dm, const data::Libraries& libraries);

}  // namespace trade
