// Acting on a modal dialog from a test: the action runs once the dialog's own
// event loop shows it.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

namespace testsupport {

// Runs `action` on the next modal widget of type W that appears (polling for
// up to two seconds); `missed` is set when none appeared.
template <typename W>
void onModal(std::function<void(W*)> action, bool* missed = nullptr) {
  auto tries = std::make_shared<int>(200);
  auto poll = std::make_shared<std::function<void()>>();
  // The timer owns the next attempt; the attempt only knows itself weakly,
  // so nothing is left behind once it stops.
  std::weak_ptr<std::function<void()>> self = poll;
  *poll = [action, tries, self, missed] {
    if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
      action(w);
      return;
    }
    if (--*tries == 0) {
      if (missed) *missed = true;
      return;
    }
    if (auto next = self.lock()) QTimer::singleShot(10, [next] { (*next)(); });
  };
  QTimer::singleShot(0, [poll] { (*poll)(); });
}

}  // namespace testsupport
