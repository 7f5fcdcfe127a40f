#include "app/RunningWindow.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace app {

namespace {

// A running program answers at once; one that hangs must not hold up the
// message for long.
constexpr int kConnectWaitMs = 1000;

}  // namespace

std::string socketPathFor(const std::string& lockPath) {
  const std::string suffix = ".lock";
  std::string base = lockPath;
  if (base.size() >= suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
    base.resize(base.size() - suffix.size());
  return base + ".sock";
}

RaiseListener::RaiseListener(const std::string& socketPath, std::function<void()> raise, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), raise_(std::move(raise)) {
  // The lock's folder is private already; the socket's own rights say so too.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = QString::fromStdString(socketPath);
  QLocalServer::removeServer(path);
  server_->listen(path);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      socket->disconnectFromServer();
      socket->deleteLater();
      raise_();
    }
  });
}

bool RaiseListener::listening() const { return server_->isListening(); }

std::string handOverToRunning(const std::string& lockPath) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPathFor(lockPath)));
  const bool asked = socket.waitForConnected(kConnectWaitMs);
  socket.disconnectFromServer();
  return asked ? "Parcelink is running already: its window is brought to the front."
               : "Parcelink is running already: switch to its window.";
}

}  // namespace app
