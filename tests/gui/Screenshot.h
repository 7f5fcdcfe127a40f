// Pictures of windows for a person to look at: saved as PNG files in the
// folder PARCELINK_SCREENSHOTS names, nothing when it is not set.
#pragma once

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace testsupport {

inline void screenshot(QWidget* w, const std::string& name) {
  const char* folder = std::getenv("PARCELINK_SCREENSHOTS");
  if (!folder || !*folder) return;
  // Without a window manager a maximised window keeps its own size.
  if (w->windowState() & Qt::WindowMaximized) w->resize(w->screen()->availableGeometry().size());
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  w->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

}  // namespace testsupport
