// Printed forms of trade documents and registered mails: the rows of the
// tables filled into the installation's HTML template of the form, ready to
// be laid out on pages (PageRender.h). No windows.
//
// The template is "Print/Forms.htm" in the program folder, one file for both
// kinds of form; an installation that has none uses the copy built into the
// program. What the template may use is described in the shipped file.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <stdexcept>
#include <string>

#include "data/TdmParceLink.h"

namespace print {

// A form cannot be made or written: a broken template, a file that cannot be
// written. The message names the file and the cause.
struct PrintError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A filled form.
struct Form {
  QString html;         // the template with the record's values
  QString footerLeft;   // printed at the foot of every page; "{page}" and
  QString footerRight;  // "{pages}" stand for the page number and count
  QUrl baseUrl;         // where pictures the template names are found
  QString title;        // what the print job is called ("Quotation 12")
};

// What the template's ROW_MARK tag (in triple braces) becomes: it marks where
// a row of a table with a head begins, so that a row that would not fit on
// a page can start the next page, under the head again, rather than be cut.
inline constexpr const char* kRowMark = "<!--row-->";

// The template file, relative to the program folder.
inline constexpr const char* kFormTemplate = "Print/Forms.htm";

// The trade document numbered `number` (exact) in the files tblTrans and
// tblTransSub are set to (sales or purchase), with its lines in table order.
// Read from the files, not from the cursors: post pending edits first.
// nullopt when there is no such document. Throws PrintError for a broken
// template and store::Error for a table that cannot be read.
std::optional<Form> tradeDocumentForm(const data::TdmParceLink& dm, const std::string& number);

// The registered mail numbered `number` (exact) in MailRegu.DAT; as above.
std::optional<Form> registeredMailForm(const data::TdmParceLink& dm, const std::string& number);

// Amounts and quantities as the forms print them: "#,###.##", rounded as a
// person rounds the decimal figure (2.675 gives 2.68).
QString amountText(double value);

}  // namespace print
