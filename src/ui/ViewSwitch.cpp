/*
 * The detail view is added first and shows at start. Every switch goes through show(), which
 * refreshes the button's caption each time but emits switched only when the shown view really
 * changes.
 */
#include "ui/ViewSwitch.h"

namespace ui {

ViewSwitch::ViewSwitch(QWidget* browse, QWidget* detail, QAbstractButton* button, QWidget* parent)
    : QStackedWidget(parent), browse_(browse), detail_(detail) {
  addWidget(detail_);
  addWidget(browse_);
  setCurrentWidget(detail_);
  setButton(button);
}

void ViewSwitch::setButton(QAbstractButton* button) {
  button_ = button;
  updateCaption();
}

void ViewSwitch::setCaptions(const QString& toBrowse, const QString& toDetail) {
  toBrowse_ = toBrowse;
  toDetail_ = toDetail;
  updateCaption();
}

void ViewSwitch::showBrowse() { show(browse_); }
void ViewSwitch::showDetail() { show(detail_); }
void ViewSwitch::toggle() { show(browsing() ? detail_ : browse_); }

void ViewSwitch::show(QWidget* view) {
  bool changed = currentWidget() != view;
  setCurrentWidget(view);
  updateCaption();
  if (changed) emit switched(browsing());
}

void ViewSwitch::updateCaption() {
  // While browsing, the caption offers the detail, otherwise the list. A destroyed button reads as
  // null through the QPointer and is skipped.
  if (button_) button_->setText(browsing() ? toDetail_ : toBrowse_);
}

}  // namespace ui
