/*
 * Builds a grid of label and edit pairs from a list of Edit entries, two pairs to a row. For each
 * widget it records which trade::ItemEdits string member it stands for. edits() and setEdits()
 * walk that list to copy text between the widgets and one ItemEdits. Only the entry named
 * "cbTaxType" becomes a combo box; every other entry becomes a line edit.
 */
#include "trade/TItemEditsPanel.h"

#include <QGridLayout>
#include <QLabel>

TItemEditsPanel::TItemEditsPanel(const std::vector<Edit>& edits, QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  int i = 0;
  for (const Edit& e : edits) {
    QWidget* w;
    // name is a const char*, so it is compared as a std::string rather than by pointer.
    if (std::string(e.name) == "cbTaxType") {
      taxType_ = new QComboBox(this);
      taxType_->setEditable(true);  // a typed tax type is taken as it is
      // Typed text is accepted but is not added to the three listed items.
      taxType_->setInsertPolicy(QComboBox::NoInsert);
      taxType_->addItems({"Exem", "Excl", "Incl"});
      w = taxType_;
    } else {
      auto* line = new QLineEdit(this);
      line->setReadOnly(e.readOnly);
      w = line;
    }
    w->setObjectName(e.name);
    fields_.emplace_back(w, e.text);
    // Example: the fourth entry (i = 3) goes to row 1, with its label in grid column 2 and its
    // edit in column 3. Edits therefore sit in columns 1 and 3, which are the ones stretched
    // below.
    int row = i / 2, col = (i % 2) * 2;
    grid->addWidget(new QLabel(e.label, this), row, col);
    grid->addWidget(w, row, col + 1);
    ++i;
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  // Item names are long: room for one in either column.
  setMinimumWidth(fontMetrics().averageCharWidth() * 70);
}

// Looks the widget up by the object name taken from Edit::name. Gives null for the tax type combo
// and for names that were not given.
QLineEdit* TItemEditsPanel::edit(const char* name) const { return findChild<QLineEdit*>(name); }

trade::ItemEdits TItemEditsPanel::edits() const {
  trade::ItemEdits e;
  for (auto [w, text] : fields_) {
    auto* combo = qobject_cast<QComboBox*>(w);
    // The static cast relies on the constructor creating only combos and line edits.
    e.*text = (combo ? combo->currentText() : static_cast<QLineEdit*>(w)->text()).toStdString();
  }
  return e;
}

void TItemEditsPanel::setEdits(const trade::ItemEdits& e) {
  for (auto [w, text] : fields_) {
    QString value = QString::fromStdString(e.*text);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      // Dropping the current index first means no earlier list item stays selected under the new
      // text.
      combo->setCurrentIndex(-1);
      combo->setEditText(value);
    } else {
      static_cast<QLineEdit*>(w)->setText(value);
    }
  }
}
