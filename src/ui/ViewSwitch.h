// A browse list and a detail view of the same table in one place, one of them
// showing at a time. A button switches between them; its caption always names
// the view it switches to ("Browse" while the detail shows, "Detail" while
// the list shows).
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QStackedWidget>

namespace ui {

class ViewSwitch : public QStackedWidget {
  Q_OBJECT
 public:
  // Takes both views as its children. `button` may be null; the switch only
  // sets its caption, the window decides what a click does.
  ViewSwitch(QWidget* browse, QWidget* detail, QAbstractButton* button = nullptr, QWidget* parent = nullptr);

  void setButton(QAbstractButton* button);
  // The captions meaning "switch to the list" and "switch to the detail".
  void setCaptions(const QString& toBrowse, const QString& toDetail);

  bool browsing() const { return currentWidget() == browse_; }
  void showBrowse();
  void showDetail();
  void toggle();

  QWidget* browseView() const { return browse_; }
  QWidget* detailView() const { return detail_; }

 signals:
  void switched(bool browsing);

 private:
  void show(QWidget* view);
  void updateCaption();

  QWidget* browse_;
  QWidget* detail_;
  QPointer<QAbstractButton> button_;
  QString toBrowse_ = "Browse";
  QString toDetail_ = "Detail";
};

}  // namespace ui
