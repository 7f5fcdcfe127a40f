/*
 * Builds a date editor from a line edit and a calendar button, bound through a FieldLink. The text
 * is stored trimmed, as YYYY-MM-DD. A calendar pick goes through pick(), which passes the
 * userChanged() gate, sets the text and writes at once. The popup calendar is made on first use
 * and reused.
 */
#include "ui/DBDateEdit.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>

namespace ui {

namespace {
const QString kFormat = QStringLiteral("yyyy-MM-dd");
}

DBDateEdit::DBDateEdit(QWidget* parent) : QWidget(parent) {
  edit_ = new QLineEdit(this);
  edit_->setPlaceholderText("YYYY-MM-DD");
  // Ten characters is the length of a yyyy-MM-dd text.
  edit_->setMaxLength(10);
  // Digits and dashes only; whether it is a real date the table decides at
  // the post, naming the field.
  edit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9-]{0,10}"), edit_));
  button_ = new QToolButton(this);
  button_->setText("...");
  button_->setToolTip(tr("Calendar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(edit_, 1);
  layout->addWidget(button_);
  // Giving the widget focus puts the focus in the line edit.
  setFocusProxy(edit_);

  link_ = new FieldLink(this, {[this] { edit_->setText(link_->text()); },
                               [this] {
                                 // An emptied text is stored as an empty string.
                                 link_->table()->setValue(link_->field(),
                                                          store::Value(edit_->text().trimmed().toStdString()));
                               },
                               [this](bool ro) {
                                 edit_->setReadOnly(ro);
                                 button_->setEnabled(!ro);
                               }});
  connect(edit_, &QLineEdit::textEdited, this, [this] { link_->userChanged(); });
  connect(edit_, &QLineEdit::editingFinished, this, [this] { link_->tryWrite(); });
  connect(button_, &QToolButton::clicked, this, &DBDateEdit::showCalendar);
}

DBDateEdit::DBDateEdit(DataSource* source, const std::string& field, QWidget* parent) : DBDateEdit(parent) {
  link_->setField(field);
  link_->setDataSource(source);
}

// Anything that does not parse as yyyy-MM-dd, an empty text included, gives an invalid QDate.
QDate DBDateEdit::date() const { return QDate::fromString(edit_->text().trimmed(), kFormat); }

void DBDateEdit::pick(const QDate& date) {
  // When the link refuses the change, the shown text is left untouched.
  if (!link_->userChanged()) return;
  edit_->setText(date.isValid() ? date.toString(kFormat) : QString());
  link_->writeNow();
}

void DBDateEdit::showCalendar() {
  // Created once and then reused. The Popup flag closes it when the user clicks outside it.
  if (!calendar_) {
    calendar_ = new QCalendarWidget(this);
    calendar_->setWindowFlags(Qt::Popup);
    connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate d) {
      calendar_->hide();
      pick(d);
    });
  }
  QDate shown = date();
  // Opens on the shown date, or on today when the text is not a date.
  calendar_->setSelectedDate(shown.isValid() ? shown : QDate::currentDate());
  // Places the calendar just below the widget's left edge.
  calendar_->move(mapToGlobal(QPoint(0, height())));
  calendar_->show();
}

}  // namespace ui
