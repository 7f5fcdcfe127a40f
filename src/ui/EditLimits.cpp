#include "ui/EditLimits.h"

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

}  // namespace ui
