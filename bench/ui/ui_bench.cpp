// One side of the grid benchmark per process, so that each side's peak
// memory is its own:
//   ui_bench make FILE ROWS   writes an InBox.DAT of ROWS rows (plain SQLite)
//   ui_bench grid FILE        DBGrid over a store::Table, jump to the last row
//   ui_bench qt FILE          a lazy Qt model: QSqlQueryModel over the shown
//                             columns + QTableView, fetching more only as the
//                             jump to the end needs it, select the last row
// Prints "side rows ms peak_kib".
#include <QApplication>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "data/Schema.h"
#include "store/Connection.h"
#include "store/Table.h"
#include "store/TableFile.h"
#include "ui/DBGrid.h"
#include "ui/DataSource.h"

namespace {

long peakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

int make(const std::filesystem::path& file, int rows) {
  std::filesystem::remove(file);
  store::createTableFile(file, data::schema::table("InBox.DAT"));
  auto conn = store::Connection::open(file, "InBox");
  conn->exec("BEGIN");
  for (int i = 0; i < rows; ++i) {
    auto st = conn->prepare(
        "INSERT INTO InBox (InDate, InTime, MailFrom, Title, Lines, MailTo, Type, \"Table\", CateName, I_No, "
        "I_Code, Mail, Reply, UserCode, MailNote, SendFlag) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    std::string n = std::to_string(i);
    st.bind(1, store::Value("20240101"));
    st.bind(2, store::Value("12:00:00"));
    st.bind(3, store::Value("partner" + n + "@example.test"));
    st.bind(4, store::Value("Quotation " + n + " for the spring order"));
    st.bind(5, store::Value("Dear partner,\r\nplease find attached our document " + n + ".\r\nRegards"));
    st.bind(6, store::Value("sales@example.test"));
    st.bind(7, store::Value("PLK"));
    st.bind(8, store::Value("CQuo"));
    st.bind(9, store::Value("Quote"));
    st.bind(10, store::Value(n));
    st.bind(11, store::Value("C" + std::to_string(i % 500)));
    st.bind(12, store::Value("New"));
    st.bind(13, store::Value("Auto"));
    st.bind(14, store::Value("0000"));
    st.bind(15, store::Value(i % 3 ? "" : "20240102_10:00:00_0000"));
    st.bind(16, store::Value("Y"));
    st.step();
  }
  conn->exec("COMMIT");
  return 0;
}

// The in-box grid's columns, as the mail box window shows them.
const std::vector<std::pair<const char*, int>> kColumns = {
    {"InDate", 8}, {"InTime", 8},   {"Type", 8},  {"Table", 12},   {"Mail", 8},      {"I_Code", 12},
    {"CateName", 8}, {"MailTo", 20}, {"Reply", 8}, {"SendFlag", 1}, {"MailNote", 24}, {"UserCode", 8}};

int runGrid(const std::filesystem::path& file, long& rows) {
  store::Table inbox("InBox");
  inbox.setDatabaseFolder(file.parent_path());
  inbox.setTableName(file.filename().string());
  inbox.open();
  ui::DataSource source(&inbox);
  ui::DBGrid grid;
  grid.setReadOnly(true);
  std::vector<ui::GridColumn> columns;
  for (auto& [field, width] : kColumns) columns.emplace_back(field, field, width);
  grid.setColumns(columns);
  grid.setDataSource(&source);
  grid.resize(1000, 600);
  grid.show();
  settle();
  inbox.last();
  settle();
  rows = grid.model()->rowCount();
  return grid.currentIndex().row() == rows - 1 ? 0 : 1;
}

int runQt(const std::filesystem::path& file, long& rows) {
  auto db = QSqlDatabase::addDatabase("QSQLITE");
  db.setDatabaseName(QString::fromStdString(file.string()));
  if (!db.open()) {
    std::fprintf(stderr, "%s\n", db.lastError().text().toUtf8().constData());
    return 1;
  }
  {
    // Only the columns the grid shows, in its order.
    QString cols;
    for (auto& [field, width] : kColumns) cols += (cols.isEmpty() ? "\"" : ", \"") + QString(field) + "\"";
    QSqlQueryModel model;
    model.setQuery("SELECT " + cols + " FROM InBox", db);
    QTableView view;
    view.setModel(&model);
    view.verticalHeader()->hide();
    view.resize(1000, 600);
    view.show();
    settle();
    // The jump to the last row: the model fetches its batches until the end
    // is known, as scrolling there makes it do.
    while (model.canFetchMore()) model.fetchMore();
    int last = model.rowCount() - 1;
    view.selectRow(last);
    view.scrollTo(model.index(last, 0));
    settle();
    rows = model.rowCount();
  }
  db.close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "make") return make(argv[2], std::stoi(argv[3]));
  if (argc < 3) {
    std::fprintf(stderr, "usage: ui_bench make FILE ROWS | grid FILE | qt FILE\n");
    return 2;
  }
  std::string side = argv[1];
  std::filesystem::path file = std::filesystem::absolute(argv[2]);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto start = std::chrono::steady_clock::now();
  long rows = 0;
  int rc = side == "grid" ? runGrid(file, rows) : runQt(file, rows);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-5s %8ld %10.1f %10ld\n", side.c_str(), rows, ms, peakKiB());
  return rc;
}
