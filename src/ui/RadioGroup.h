// A captioned group of radio buttons laid out in columns, chosen by index.
#pragma once

#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>
#include <vector>

namespace ui {

class RadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);
  // The chosen item's index; -1 when none is.
  int itemIndex() const;
  void setItemIndex(int index);
  QRadioButton* button(int index) const { return buttons_.at(size_t(index)); }

 private:
  std::vector<QRadioButton*> buttons_;
};

}  // namespace ui
