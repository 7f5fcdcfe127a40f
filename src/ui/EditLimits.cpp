#include "ui/EditLimits.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>

namespace ui {

namespace {

// A line edit in password mode takes its mask character from the style,
// which Fusion makes a bullet; Qt has no setter on the edit itself.
class StarPasswordStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

void limitToField(QLineEdit* edit, const store::FieldDef* def) {
  bool limited = def && def->type == store::FieldType::Text && def->width > 0;
  edit->setMaxLength(limited ? def->width : 32767);
}

void maskAsPassword(QLineEdit* edit) {
  auto* style = new StarPasswordStyle;
  style->setParent(edit);  // lives as long as the edit that uses it
  edit->setStyle(style);
  edit->setEchoMode(QLineEdit::Password);
}

QWidget* withPasswordLimit(QLineEdit* edit, const store::FieldDef* def) {
  auto* row = new QWidget(edit->parentWidget());
  auto* note = new QLabel(row);
  note->setObjectName(edit->objectName() + "Limit");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit, 1);
  layout->addWidget(note);
  edit->setMaxLength(32767);
  const int width = def && def->type == store::FieldType::Text ? def->width : 0;
  if (width <= 0) {
    note->hide();
    return row;
  }
  const QString limit = QString("at most %1 characters").arg(width);
  note->setText(limit);
  // Wide enough for the warning, so the row does not jump while typing.
  note->setMinimumWidth(note->fontMetrics().horizontalAdvance(limit + ": 99 typed") + 4);
  QObject::connect(edit, &QLineEdit::textChanged, note, [note, limit, width](const QString& text) {
    const bool over = text.size() > width;
    note->setText(over ? QString("%1: %2 typed").arg(limit).arg(text.size()) : limit);
    note->setStyleSheet(over ? "color: #c00000; font-weight: bold;" : "");
  });
  return row;
}

}  // namespace ui
