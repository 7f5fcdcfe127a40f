// The values a form template sees: every field of the record by its name in
// capitals, as the form prints it, and a few values made from them.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "print/ColumnSums.h"
#include "print/FormTemplate.h"
#include "print/Forms.h"
#include "ui/DisplayFormat.h"

namespace print {

namespace {

using kainjow::mustache::list;

// The cast to unsigned char keeps std::toupper defined for bytes above 127.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return s;
}

// The line columns printed above a document total.
const char* const kSummedColumns[] = {"I_SALAMT", "I_TAXAMT", "I_TOTAMT"};

// An empty value is false, so that {{#FIELD}}...{{/FIELD}} leaves out what
// has nothing to show.
void put(Values& v, const std::string& key, const std::string& text) {
  // Every key goes through here, so any field that shows nothing tests false in a section tag.
  if (text.empty())
    v.set(key, false);
  else
    v.set(key, text);
}

// A null rate becomes an empty, false key. A real or integer rate is multiplied by 100 before
// formatting, so 0.05 prints as 5 with "%". Any other type counts as 0.
void putPercent(Values& v, const std::string& key, const store::Value& fraction) {
  if (fraction.isNull()) return put(v, key, {});
  double d = fraction.isReal() ? fraction.real() : fraction.isInteger() ? double(fraction.integer()) : 0;
  put(v, key, amountText(d * 100).toStdString() + "%");
}

// Compared in capitals, so i_price matches too.
bool isPrice(const std::string& field) {
  const std::string f = upper(field);
  return f == "I_PRICE" || f == "U_PRICE" || f == "DISCPRICE" || f == "LISTPRICE";
}

// Each field is keyed by its name in capitals. Float fields get the price pattern for the four
// price fields and "#,###.##" otherwise; every other type gets an empty pattern.
Values rowValues(const store::Table& t) {
  Values v{Values::type::object};
  for (int i = 0; i < t.fieldCount(); ++i) {
    const store::FieldDef& def = t.fieldDef(i);
    // Only numbers take the amount pattern: a number kept as text (I_NO) prints as it is.
    std::string pattern = def.type != store::FieldType::Float ? ""
                          : isPrice(def.name)                 ? ui::kPricePattern
                                                              : "#,###.##";
    put(v, upper(def.name), ui::presentValue(t.value(i), def.type, pattern).toStdString());
  }
  // TAXRATE_PCT is set only when the table has a TAXRATE field.
  if (t.findField("TAXRATE") >= 0) putPercent(v, "TAXRATE_PCT", t.value("TAXRATE"));
  return v;
}

// The party's address and telephone parts in one line each (I_PLACE,
// I_PHONES and the same with U_), so that empty parts leave no gaps.
void putContactLines(Values& v, const store::Table& t) {
  // The same two lines are made for the own side (I_) and the partner (U_).
  for (const std::string side : {"I_", "U_"}) {
    auto joined = [&](std::initializer_list<std::pair<const char*, const char*>> parts, const char* separator) {
      std::string line;
      for (auto [field, label] : parts) {
        // A part the table lacks is skipped like an empty one. With ZIP "1000", CITY empty and
        // STATE "X" the place line is "1000 X"; with TEL "1" and MBTEL "2" the phones line is
        // "Tel. 1 · Mobile 2".
        if (t.findField(side + field) < 0) continue;
        std::string value = t.asString(side + field);
        if (value.empty()) continue;
        if (!line.empty()) line += separator;
        line += label + value;
      }
      return line;
    };
    put(v, side + "PLACE", joined({{"ZIP", ""}, {"CITY", ""}, {"STATE", ""}, {"NATION", ""}}, " "));
    put(v, side + "PHONES", joined({{"TEL", "Tel. "}, {"FAX", "Fax "}, {"MBTEL", "Mobile "}}, " · "));
  }
}

// The rows whose I_NO is `number`, in table order.
void openRows(store::Table& t, const data::TdmParceLink& dm, const std::string& file, const std::string& number) {
  // The number is bound as a parameter of the filter, so only rows whose I_NO equals it pass.
  t.setDatabaseFolder(dm.DataDir);
  t.setTableName(file);
  t.setFilter("I_NO = :No");
  t.setParam("No", number);
  t.setFiltered(true);
  t.open();
}

// Keeps what follows the last slash or backslash; a name with neither is unchanged.
std::string fileName(std::string path) {
  auto slash = path.find_last_of("/\\");
  if (slash != std::string::npos) path.erase(0, slash + 1);
  return path;
}

// One file name per line of an attachment list (full paths on the own side).
list attachedFiles(const std::string& paths) {
  list files;
  size_t start = 0;
  // The <= lets the text after the last break count as a line too; an empty string gives one empty
  // piece, which is dropped.
  while (start <= paths.size()) {
    size_t end = paths.find_first_of("\r\n", start);
    if (end == std::string::npos) end = paths.size();
    // A \r\n pair yields an empty piece between its two characters, and that piece is dropped.
    std::string name = fileName(paths.substr(start, end - start));
    // A piece of only blanks is emptied by this first erase, so the next one erases nothing and
    // the piece is dropped.
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (!name.empty()) {
      Values file{Values::type::object};
      file.set("NAME", name);
      files.push_back(file);
    }
    start = end + 1;
  }
  return files;
}

std::string documentTitle(bool sales, const std::string& category) {
  static const char* const salesTitles[] = {"Quotation", "Sales Order", "Sales Return"};
  static const char* const purchaseTitles[] = {"Purchase Order", "Purchase", "Purchase Return"};
  // Only the single characters '1' to '3' index the titles: category "2" of a sale gives "Sales
  // Order", and anything else gives the generic title.
  if (category.size() == 1 && category[0] >= '1' && category[0] <= '3')
    return (sales ? salesTitles : purchaseTitles)[category[0] - '1'];
  return sales ? "Sales Document" : "Purchase Document";
}

Form finish(const data::TdmParceLink& dm, const Values& values, const std::string& number) {
  Form form = fillTemplate(loadTemplate(dm.ProgramFolder, kFormTemplate), values, kFormTemplate);
  form.baseUrl = QUrl::fromLocalFile(QString::fromStdString(dm.ProgramFolder) + "Print/");
  // The title comes from the TITLE value, so the print job reads, for example, "Quotation 12".
  form.title += " " + QString::fromStdString(number);
  return form;
}

}  // namespace

QString amountText(double value) { return ui::formatNumber(value, "#,###.##"); }

std::optional<Form> tradeDocumentForm(const data::TdmParceLink& dm, const std::string& number) {
  // Both files must be chosen before any table is opened.
  if (dm.tblTrans.tableName().empty() || dm.tblTransSub.tableName().empty())
    throw PrintError("No trade document files are chosen (sales or purchase)");
  store::Table header("printHeader");
  openRows(header, dm, dm.tblTrans.tableName(), number);
  // Only the first header row with this number is used.
  if (header.isEmpty()) return std::nullopt;
  header.first();
  Values values = rowValues(header);
  putContactLines(values, header);

  bool sales = dm.salesSelected();
  std::string category = header.asString("CATEGORY");
  std::string categoryName = dm.categoryText(category);
  values.set("TRADE_DOCUMENT", true);
  values.set("TITLE", documentTitle(sales, category));
  values.set("MODE", sales ? "Sales" : "Purchase");
  put(values, "CATEGORY_NAME", categoryName);
  // A template may word its own titles: {{#QUOTE}}...{{/QUOTE}}.
  if (!categoryName.empty()) values.set(upper(categoryName), true);
  bool terms = false;
  // TERMS is true when at least one of these header fields has text, so a template can leave out
  // the whole terms block.
  for (const char* f : {"CURRENCY", "PRICETERM", "PAYTERM", "PACKING", "EXPOHBR", "IMPOHBR", "SHIPWAY", "SHIPADDR",
                        "EXDLVDATE", "PAYWAY", "WT_BANK", "WT_ACCT"})
    terms = terms || !header.asString(f).empty();
  values.set("TERMS", terms);

  store::Table lines("printLines");
  openRows(lines, dm, dm.tblTransSub.tableName(), number);
  list rows;
  // One entry per line for each summed column, in line order; a null amount stays nullopt so that
  // centsAddingUp neither prints nor moves it.
  std::map<std::string, std::vector<std::optional<double>>> money;
  int n = 0;
  for (lines.first(); !lines.eof(); lines.next()) {
    Values row = rowValues(lines);
    // LINE counts from 1, and EVEN is true on the 2nd, 4th and further even lines.
    row.set("LINE", std::to_string(++n));
    row.set("EVEN", n % 2 == 0);
    rows.push_back(std::move(row));
    for (const char* f : kSummedColumns) {
      store::Value v = lines.value(f);
      money[f].push_back(v.isNull() ? std::nullopt : std::optional<double>(lines.asFloat(f)));
    }
  }
  for (const char* f : kSummedColumns) {
    // The header field of the same name is the total the printed lines must reach.
    auto cents = centsAddingUp(money[f], header.asFloat(f));
    for (size_t i = 0; i < rows.size(); ++i)
      if (cents[i]) put(rows[i], f, amountText(fromCents(*cents[i])).toStdString());
  }
  values.set("LINE_COUNT", std::to_string(n));
  values.set("LINES", rows);
  return finish(dm, values, number);
}

std::optional<Form> registeredMailForm(const data::TdmParceLink& dm, const std::string& number) {
  store::Table mail("printMailRegu");
  openRows(mail, dm, "MailRegu.DAT", number);
  if (mail.isEmpty()) return std::nullopt;
  mail.first();
  Values values = rowValues(mail);
  putContactLines(values, mail);
  values.set("REGISTERED_MAIL", true);
  values.set("TITLE", "Registered Mail");
  values.set("I_ATTACH_FILES", attachedFiles(mail.asString("I_ATTACH")));
  values.set("U_ATTACH_FILES", attachedFiles(mail.asString("U_ATTACH")));
  // The partner's letter: an answer, or the mail itself when it came from the partner.
  bool partner = false;
  // Any of the partner's number, title, remark or attachments being non-empty counts.
  for (const char* f : {"U_NO", "U_TITLE", "U_REMARK", "U_ATTACH"}) partner = partner || !mail.asString(f).empty();
  values.set("PARTNER_LETTER", partner);
  return finish(dm, values, number);
}

}  // namespace print
