/*
 * Binds a drop-down to a field that holds a code. Each item carries its code as item data, and
 * show() finds the stored code among that data. A user pick goes through the link's userChanged()
 * gate, then writes the item's code at once.
 */
#include "ui/DBCodeCombo.h"

namespace ui {

DBCodeCombo::DBCodeCombo(QWidget* parent) : QComboBox(parent) {
  link_ = new FieldLink(this, {[this] { show(); },
                               [this] {
                                 link_->table()->setValue(link_->field(),
                                                          store::Value(currentData().toString().toStdString()));
                               },
                               [this](bool ro) {
                                 // Neither mouse nor keys may pick while read-only.
                                 setAttribute(Qt::WA_TransparentForMouseEvents, ro);
                                 setFocusPolicy(ro ? Qt::NoFocus : Qt::StrongFocus);
                               }});
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (!link_->userChanged()) return;
    // Re-applies the picked index after userChanged(), in case that call redisplayed the record.
    // This way currentData() in the write callback holds the picked code.
    setCurrentIndex(index);
    link_->writeNow();
  });
}

DBCodeCombo::DBCodeCombo(DataSource* source, const std::string& field, const Codes& codes, QWidget* parent)
    : DBCodeCombo(parent) {
  setCodes(codes);
  link_->setField(field);
  link_->setDataSource(source);
}

void DBCodeCombo::setCodes(const Codes& codes) {
  clear();
  for (const auto& [code, name] : codes) addItem(name, code);
  show();
}

void DBCodeCombo::show() {
  // With no field definition the code is empty. The index is then -1, which gives an empty box.
  // findData also gives -1 for an unlisted code: with (("2","Sales")), a stored "2" selects
  // "Sales" and a stored "7" shows nothing.
  QString code = link_->fieldDef() ? QString::fromStdString(link_->value().toString()) : QString();
  setCurrentIndex(code.isEmpty() ? -1 : findData(code));
}

}  // namespace ui
