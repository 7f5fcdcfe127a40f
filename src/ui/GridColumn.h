// What a grid column shows, and the row a grid's callbacks look at.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "store/Table.h"

namespace ui {

// One row of a grid as its callbacks see it: the stored row, or the edit
// buffer when it is the row being edited.
class GridRow {
 public:
  GridRow(const store::Table& table, int position, bool current)
      : table_(table), position_(position), current_(current) {}
  int position() const { return position_; }
  // Null for an unknown field.
  store::Value value(const std::string& field) const;
  double number(const std::string& field) const;
  std::string text(const std::string& field) const { return value(field).toString(); }

 private:
  const store::Table& table_;
  int position_;
  bool current_;
};

struct GridColumn {
  GridColumn(std::string fieldName = {}, QString columnTitle = {}, int widthInChars = 0)
      : field(std::move(fieldName)), title(std::move(columnTitle)), width(widthInChars) {}
  // A boolean field as a check box.
  static GridColumn check(std::string field, QString title = {}, int width = 0) {
    GridColumn c(std::move(field), std::move(title), width);
    c.checkBox = true;
    return c;
  }
  // A text field offering `values`.
  static GridColumn pick(std::string field, QStringList values, QString title = {}, int width = 0) {
    GridColumn c(std::move(field), std::move(title), width);
    c.pickList = std::move(values);
    return c;
  }

  // A text field holding a code, edited by picking its name from `codes`
  // (stored code, shown name); only listed codes can be chosen.
  static GridColumn coded(std::string field, std::vector<std::pair<QString, QString>> codes, QString title = {},
                          int width = 0) {
    GridColumn c(std::move(field), std::move(title), width);
    c.codes = std::move(codes);
    return c;
  }

  // A text field whose value is never shown: one "*" a character, edited
  // in a masked line edit.
  static GridColumn masked(std::string field, QString title = {}, int width = 0) {
    GridColumn c(std::move(field), std::move(title), width);
    c.password = true;
    return c;
  }

  std::string field;
  QString title;  // empty: the field name
  int width = 0;  // in characters; 0: the field's own width, else 10
  bool readOnly = false;
  QStringList pickList;       // offered values; any text may still be typed
  std::vector<std::pair<QString, QString>> codes;  // see coded()
  std::string displayFormat;  // ",###.##"; empty: the data source's format
  bool checkBox = false;      // a boolean field shown as a check box
  bool centred = false;       // a one-letter mark reads best in the middle
  bool password = false;      // see masked()
  // A shown value that is not stored (looked up elsewhere); such a column is
  // read-only.
  std::function<QString(const GridRow&)> text;
};

// Colours of one cell; an invalid colour keeps the grid's own.
struct CellColours {
  QColor text;
  QColor background;
};
using CellColourFunction = std::function<CellColours(const GridRow& row, int column)>;

}  // namespace ui
