#include "print/PageRender.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <cmath>
#include <set>
#include <vector>

namespace print {

namespace {

QString withPageNumbers(QString text, int page, int pages) {
  return text.replace("{pages}", QString::number(pages)).replace("{page}", QString::number(page));
}

// Where the rows of the form's tables with a head lie once laid out, in
// the order of the ROW_MARK tags.
struct Row {
  qreal top = 0, bottom = 0;
  bool firstOfTable = false;
};

QRectF blockRect(const QTextDocument& doc, int position) {
  return doc.documentLayout()->blockBoundingRect(doc.findBlock(position));
}

qreal rowBottom(const QTextDocument& doc, const QTextTable& table, int r) {
  qreal bottom = std::numeric_limits<qreal>::lowest();
  for (int c = 0; c < table.columns(); ++c) bottom = std::max(bottom, blockRect(doc, table.cellAt(r, c).lastPosition()).bottom());
  return bottom;
}

std::vector<Row> markedRows(const QTextDocument& doc, size_t marks) {
  std::vector<Row> rows;
  for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(frame);
    if (!table || table->format().headerRowCount() <= 0) continue;
    for (int r = table->format().headerRowCount(); r < table->rows() && rows.size() < marks; ++r) {
      Row row;
      row.top = std::numeric_limits<qreal>::max();
      for (int c = 0; c < table->columns(); ++c)
        row.top = std::min(row.top, blockRect(doc, table->cellAt(r, c).firstPosition()).top());
      row.bottom = rowBottom(doc, *table, r);
      row.firstOfTable = r == table->format().headerRowCount();
      rows.push_back(row);
    }
  }
  return rows;
}

// The form's HTML with its table closed before each row in `breaks` and
// opened again, head and all, at the top of the next page.
QString withPageBreaks(const QString& html, const std::set<size_t>& breaks) {
  if (breaks.empty()) return html;
  const QString mark = kRowMark;
  qsizetype firstMark = html.indexOf(mark);
  qsizetype tableStart = html.lastIndexOf("<table", firstMark, Qt::CaseInsensitive);
  qsizetype headEnd = html.indexOf("</thead>", tableStart, Qt::CaseInsensitive);
  if (firstMark < 0 || tableStart < 0 || headEnd < 0 || headEnd > firstMark) return html;
  QString reopen = html.mid(tableStart, headEnd + 8 - tableStart);
  qsizetype tagEnd = reopen.indexOf('>');
  qsizetype style = reopen.left(tagEnd).indexOf("style=\"", 0, Qt::CaseInsensitive);
  if (style >= 0)
    reopen.insert(style + 7, "page-break-before: always; ");
  else
    reopen.insert(tagEnd, " style=\"page-break-before: always;\"");
  reopen.prepend("</table>");

  QString out;
  out.reserve(html.size() + reopen.size() * qsizetype(breaks.size()));
  qsizetype from = 0;
  size_t index = 0;
  for (qsizetype at = firstMark; at >= 0; at = html.indexOf(mark, at + mark.size()), ++index) {
    if (!breaks.count(index)) continue;
    out += QStringView(html).mid(from, at - from);
    out += reopen;
    from = at + mark.size();
  }
  out += QStringView(html).mid(from);
  return out;
}

// Lays `doc` out on pages of `body` such that no marked row is cut by a page
// end: where one would be, its table goes on at the top of the next page.
void layOutPages(QTextDocument& doc, const Form& form, const QSizeF& body) {
  // The page size goes first each time: setting it after the text would lay
  // the whole text out twice.
  const size_t marks = size_t(form.html.count(kRowMark));
  if (marks == 0) {
    doc.setPageSize(body);
    doc.setHtml(form.html);
    return;
  }
  // Measured once in one long page, then placed page by page as the layout
  // will place them: a row that does not fit starts a new page, under a
  // repeated head.
  doc.setTextWidth(body.width());
  doc.setHtml(form.html);
  std::set<size_t> breaks;
  std::vector<Row> rows = markedRows(doc, marks);
  const QTextTable* table = nullptr;
  for (QTextFrame* frame : doc.rootFrame()->childFrames())
    if (auto* t = qobject_cast<QTextTable*>(frame); t && t->format().headerRowCount() > 0) table = t;
  if (table && !rows.empty()) {
    auto* layout = doc.documentLayout();
    const QRectF frame = layout->frameBoundingRect(const_cast<QTextTable*>(table));
    const qreal headToRow = rows.front().top - frame.top();  // the table's top edge and head
    const qreal pageHeight = body.height();
    // Below a row come its padding and border, and where the table ends
    // there, its bottom edge: both must fit on the row's page.
    const qreal slack = std::max<qreal>(rows.size() > 1 ? (rows[1].top - rows[0].bottom) : 0, 0);
    const qreal tableEnd = std::max<qreal>(frame.bottom() - rowBottom(doc, *table, table->rows() - 1), 0);
    qreal shift = 0;  // how much lower than measured the rows now stand
    for (size_t i = 1; i < rows.size(); ++i) {
      qreal top = rows[i].top + shift;
      qreal bottom = rows[i].bottom + shift + slack + tableEnd;
      qreal pageEnd = (std::floor(top / pageHeight) + 1) * pageHeight;
      if (bottom > pageEnd) {
        breaks.insert(i);
        shift += pageEnd + headToRow - top;
      }
    }
  }
  // The measure may be off by a border here and there: check the pages as
  // laid out and move any row that is still cut.
  for (int attempt = 0; attempt < 4; ++attempt) {
    doc.setPageSize(body);
    if (attempt > 0 || !breaks.empty()) doc.setHtml(withPageBreaks(form.html, breaks));
    std::vector<Row> placed = markedRows(doc, marks);
    bool moved = false;
    auto page = [&](qreal y) { return std::floor(y / body.height()); };
    for (size_t i = 1; i < placed.size(); ++i) {
      const Row& r = placed[i];
      if (page(r.top) > page(placed[i - 1].bottom) + 1 && breaks.count(i) && !breaks.count(i - 1)) {
        // The table before the break spilled its edge onto the next page, and
        // the break left that page empty: move the break up one row.
        breaks.erase(i);
        breaks.insert(i - 1);
        moved = true;
      } else if (page(r.top) != page(r.bottom - 0.5) && !r.firstOfTable && breaks.insert(i).second) {
        // A row still cut starts the next page; one that starts its table
        // already is taller than a page and cut wherever it stands.
        moved = true;
      }
    }
    if (!moved) return;
  }
}

}  // namespace

int paintForm(const Form& form, QPagedPaintDevice& device) {
  device.setPageMargins(QMarginsF(15, 12, 15, 10), QPageLayout::Millimeter);
  QPainter painter;
  if (!painter.begin(&device)) throw PrintError("Cannot print: the printer or file refused to start a page");

  // Laid out for the device itself, so that point sizes are true on paper.
  QTextDocument doc;
  doc.documentLayout()->setPaintDevice(&device);
  doc.setDocumentMargin(0);
  doc.setMetaInformation(QTextDocument::DocumentUrl, form.baseUrl.toString());

  QFont footFont = doc.defaultFont();
  footFont.setPointSizeF(7.5);
  const QFontMetricsF foot(footFont, &device);
  const qreal width = device.width();
  const qreal footHeight = foot.height() * 2.5;
  const QSizeF body(width, device.height() - footHeight);
  layOutPages(doc, form, body);
  const int pages = doc.pageCount();
  const qreal hairline = device.logicalDpiY() / 144.0;  // half a point

  for (int i = 0; i < pages; ++i) {
    if (i > 0 && !device.newPage()) throw PrintError("Cannot print: the printer or file refused a new page");
    painter.save();
    const QRectF view(0, i * body.height(), body.width(), body.height());
    painter.translate(0, -view.top());
    painter.setClipRect(view);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = view;
    context.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&painter, context);
    painter.restore();

    const qreal rule = body.height() + foot.height() * 0.8;
    painter.setPen(QPen(Qt::darkGray, hairline));
    painter.drawLine(QPointF(0, rule), QPointF(width, rule));
    painter.setPen(Qt::black);
    painter.setFont(footFont);
    const QRectF line(0, rule + foot.height() * 0.3, width, foot.height() * 1.2);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignTop, withPageNumbers(form.footerLeft, i + 1, pages));
    painter.drawText(line, Qt::AlignRight | Qt::AlignTop, withPageNumbers(form.footerRight, i + 1, pages));
  }
  painter.end();
  return pages;
}

int writePdf(const Form& form, const std::string& path) {
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly))
    throw PrintError("Cannot write " + path + ": " + file.errorString().toStdString());
  int pages = 0;
  {
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(600);
    writer.setTitle(form.title);
    writer.setCreator("Parcelink");
    pages = paintForm(form, writer);
  }
  if (!file.commit()) throw PrintError("Cannot write " + path + ": " + file.errorString().toStdString());
  return pages;
}

GuiSession::GuiSession() {
  if (QCoreApplication::instance()) return;
  // A command prints to a file: it needs fonts, never a screen.
  static int argc = 1;
  static char name[] = "parcelink-cli";
  static char platformOption[] = "-platform";
  static char offscreen[] = "offscreen";
  static char* argv[] = {name, platformOption, offscreen, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) argc = 3;
  app_ = std::make_unique<QGuiApplication>(argc, argv);
}

GuiSession::~GuiSession() = default;

}  // namespace print
