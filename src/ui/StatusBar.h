// A status bar of fixed text panels and, optionally, a progress panel.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <vector>

namespace ui {

class StatusBar : public QStatusBar {
  Q_OBJECT
 public:
  explicit StatusBar(QWidget* parent = nullptr);
  // One panel per entry, its width in characters (0: takes the rest).
  void setPanels(const std::vector<int>& widthsInChars);
  void setPanelText(int panel, const QString& text);
  QString panelText(int panel) const;
  int panelCount() const { return int(panels_.size()); }
  // A progress panel after the text panels; hidden while maximum is 0.
  void setProgress(int position, int maximum);
  QProgressBar* progressBar() const { return progress_; }

 private:
  std::vector<QLabel*> panels_;
  QProgressBar* progress_ = nullptr;
};

}  // namespace ui
