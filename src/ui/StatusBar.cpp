/*
 * Text panels are QLabels added as normal status-bar widgets and rebuilt as a whole by setPanels.
 * The progress bar is one permanent widget, made once and shown only while a maximum above 0 is
 * set.
 */
#include "ui/StatusBar.h"

#include <QFontMetrics>

namespace ui {

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(true);
  progress_->setMaximumWidth(fontMetrics().averageCharWidth() * 30);
  progress_->hide();
  addPermanentWidget(progress_);
}

void StatusBar::setPanels(const std::vector<int>& widthsInChars) {
  // Old panels are removed and deleted first, so a second setPanels call replaces the set rather
  // than adding to it.
  for (auto* p : panels_) {
    removeWidget(p);
    delete p;
  }
  panels_.clear();
  int ch = fontMetrics().averageCharWidth();
  for (int w : widthsInChars) {
    auto* label = new QLabel(this);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setContentsMargins(4, 0, 4, 0);
    // With an average character width of 7, a 10-character panel gets at least 7*10+10 = 80
    // pixels.
    if (w > 0) label->setMinimumWidth(w * ch + 10);
    // Stretch 0 keeps a sized panel at its width; a 0-width panel gets stretch 1 and takes the
    // space left.
    addWidget(label, w > 0 ? 0 : 1);
    panels_.push_back(label);
  }
}

void StatusBar::setPanelText(int panel, const QString& text) {
  if (panel >= 0 && panel < int(panels_.size())) panels_[size_t(panel)]->setText(text);
}

QString StatusBar::panelText(int panel) const {
  return panel >= 0 && panel < int(panels_.size()) ? panels_[size_t(panel)]->text() : QString();
}

void StatusBar::setProgress(int position, int maximum) {
  progress_->setVisible(maximum > 0);
  // Hidden bars still get a maximum of 1, which avoids the 0..0 range that QProgressBar draws as
  // busy.
  progress_->setMaximum(maximum > 0 ? maximum : 1);
  progress_->setValue(position);
}

}  // namespace ui
