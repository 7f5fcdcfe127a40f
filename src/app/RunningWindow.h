// A second start hands over to the running program: the running one listens
// on a local socket beside its lock and brings its window forward when asked.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QLocalServer;

namespace app {

// The socket that belongs to a lock file: same folder, same name, ".sock".
std::string socketPathFor(const std::string& lockPath);

class RaiseListener : public QObject {
  Q_OBJECT
 public:
  // Only the lock's holder listens, so a socket left by a program that died
  // is removed first. Each connection calls `raise`; nothing is read from it.
  RaiseListener(const std::string& socketPath, std::function<void()> raise, QObject* parent = nullptr);
  bool listening() const;

 private:
  QLocalServer* server_;
  std::function<void()> raise_;
};

// Asks the running program to bring its window forward; returns what to tell
// the user.
std::string handOverToRunning(const std::string& lockPath);

}  // namespace app
