/*
 * Reads and writes table rows for the mail tests, and builds installations with documents, clients
 * and exchange files in them. rows() reads a table straight through a connection in rowid order,
 * while setText() and appendRow() write through a store::Table cursor with edit or append, then
 * post. Site creates its data module and libraries on first use; restart() drops both, so the next
 * call starts them fresh. pack() turns a document into a file in tmpout/, and receivedRow() copies
 * that file into the receiving site's tmpin/ and points an in-box row at the copy.
 */
#include "MailCoreSupport.h"

#include <unistd.h>

#include <cstdio>

#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace mailcore {

// Column i of SELECT * is stored under field i of the table definition, so the two orders must
// match. Keys are upper-cased, so "I_No" is read back as "I_NO".
std::vector<Row> rows(const std::string& folder, const std::string& table) {
  auto c = store::Connection::open(store::resolveFile(folder, table), table);
  auto def = store::readTableDef(*c, table);
  std::vector<Row> out;
  auto st = c->prepare("SELECT * FROM " + store::quoteIdent(store::tableInFile(*c)) + " ORDER BY rowid");
  while (st.step()) {
    Row& r = out.emplace_back();
    for (size_t i = 0; i < def.fields.size(); ++i)
      r[store::upperAscii(def.fields[i].name)] = st.column(int(i)).toString();
  }
  return out;
}

void setText(const std::string& folder, const std::string& table, const std::string& field,
             const std::string& value) {
  store::Table t;
  t.setDatabaseFolder(folder);
  t.setTableName(table);
  t.open();
  // Each row gets its own edit and post, so every row is written even when the table has many.
  for (t.first(); !t.eof(); t.next()) {
    t.edit();
    t.setString(field, value);
    t.post();
  }
}

void appendRow(const std::string& folder, const std::string& table, const Row& row) {
  store::Table t;
  t.setDatabaseFolder(folder);
  t.setTableName(table);
  t.open();
  // Fields missing from the row keep the values the table gives a new row. A name the table lacks
  // goes to fieldIndex() as it stands.
  t.append();
  for (const auto& [k, v] : row) {
    const auto& f = t.fieldDef(t.fieldIndex(k));
    // Float fields are parsed, so "1.25" is stored as 1.25. Text that is not a number makes
    // std::stod throw.
    if (f.type == store::FieldType::Float)
      t.setFloat(k, std::stod(v));
    else
      t.setString(k, v);
  }
  t.post();
}

Site::Site(const std::string& type) : installed_(testsupport::Installed::Options{.withPrograms = true, .type = type}) {}

data::TdmParceLink& Site::dm() {
  // A failed create is only recorded by EXPECT_EQ, and the mail tables are still opened.
  if (!dm_) {
    dm_ = std::make_unique<data::TdmParceLink>(prompt);
    EXPECT_EQ(dm_->create(folder()), data::TdmParceLink::StartResult::Ready);
    mail::openMailTables(*dm_);
  }
  return *dm_;
}

data::Libraries& Site::libs() {
  if (!libs_) {
    libs_ = std::make_unique<data::Libraries>();
    libs_->bind(folder(), prompt);
  }
  return *libs_;
}

// Drops both objects, so the next dm() or libs() builds new ones, as a new run of the program
// would.
void Site::restart() {
  dm_.reset();
  libs_.reset();
}

void Site::addDocument(const std::string& table, const std::string& no, const Row& header, int lines) {
  Row h = {{"CATEGORY", "1"}, {"I_NO", no}, {"I_DATE", "2024-03-01"}, {"I_TITLE", "Quote " + no},
           {"OUTMODE", "dss"}, {"MAIL", "New"}};
  // The header values override the defaults, so a header with I_CODE "A01" adds that field to the
  // defaults.
  for (const auto& [k, v] : header) h[k] = v;
  appendRow(data(), table + ".DAT", h);
  for (int i = 1; i <= lines; ++i) {
    Row l = {{"I_NUM", no + "-" + std::to_string(i)}, {"I_NO", no}, {"I_ITEMNO", "IT" + std::to_string(i)},
             {"I_ITEMNAME", "Item " + std::to_string(i)}, {"I_QTY", std::to_string(i * 2)},
             {"I_PRICE", "1.25"}, {"TAXTYPE", "Excl"}};
    if (h.count("I_CODE")) l["I_CODE"] = h["I_CODE"];
    appendRow(data(), table + "sub.DAT", l);
  }
}

void Site::addClient(const std::string& code, const std::string& partnerCode, const std::string& address) {
  appendRow(data(), "Client.DAT", {{"I_CODE", code}, {"U_CODE", partnerCode}, {"U_EMAIL", address}, {"OUTMODE", "dss"}});
}

std::string Site::pack(const std::string& table, const std::string& no, const std::string& mail) {
  std::string file = libs().GetTempFileName(folder() + "tmpout/", "PLK", ".dss");
  // The ini is chosen from the site's Type system value, the table, the mail kind and "Pack".
  std::string ini = dm().GetIniFile("", dm().systemValues.value("Type"), table, mail, "Pack");
  // Packs only document no (the range runs from no to no). The file name is returned even when the
  // check fails.
  EXPECT_EQ(libs().DBToStream(file, no, no, folder() + "Ini/" + ini), 1) << table << " " << no;
  return file;
}

Row receivedRow(const Site& to, const std::string& file, const Row& routing) {
  Row r = {{"InDate", "20240301"}, {"InTime", "10:00:00"}, {"MailFrom", "Ann, Sales, Bob Co, B01"},
           {"FmAddr", "ann@example.test"}, {"MailTo", "Bob, Buying, Ann Co, A01"}, {"ToAddr", "bob@example.test"},
           {"Title", "Quotation from Ann"}, {"Lines", "Mail To :Bob\r"}};
  if (!file.empty()) {
    fs::path stored = fs::path(to.folder()) / "tmpin" / fs::path(file).filename();
    // Overwrites an earlier copy with the same name, so packing the same name twice does not
    // throw.
    fs::copy_file(file, stored, fs::copy_options::overwrite_existing);
    r["Attachment"] = stored.string();
    r["AttachFile"] = stored.filename().string();
  }
  // Routing is applied last, so it can replace defaults such as Title.
  for (const auto& [k, v] : routing) r[k] = v;
  return r;
}

pid_t startProcessRun(const Site& site) {
  pid_t child = fork();
  // This branch runs in the child. If execl returns, the exec failed, and _exit(127) leaves
  // without running the parent's cleanup.
  if (child == 0) {
    std::string cli = site.folder() + "parcelink-cli";
    std::string folder = site.folder();
    // Quiet: the report goes to standard error.
    freopen("/dev/null", "w", stderr);
    freopen("/dev/null", "w", stdout);
    execl(cli.c_str(), cli.c_str(), "--folder", folder.c_str(), "process", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

}  // namespace mailcore
