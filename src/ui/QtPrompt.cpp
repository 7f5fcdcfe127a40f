#include "ui/QtPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "store/Error.h"
#include "ui/StatusBar.h"

namespace ui {

namespace {

QMessageBox::Icon iconOf(data::MsgKind kind) {
  switch (kind) {
    case data::MsgKind::Warning: return QMessageBox::Warning;
    case data::MsgKind::Error: return QMessageBox::Critical;
    case data::MsgKind::Confirmation: return QMessageBox::Question;
    case data::MsgKind::Plain: return QMessageBox::NoIcon;
    case data::MsgKind::Information: break;
  }
  return QMessageBox::Information;
}

// Messages break lines with a carriage return. They are shown as plain
// text: many carry what a mail or a partner's certificate said, and taken as
// rich text a crafted subject could hide or fake the lines beside it (a
// fingerprint the user is asked to compare).
QString boxText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace("\r\n", "\n");
  s.replace('\r', '\n');
  return s;
}

}  // namespace

void QtPrompt::setStatusBar(StatusBar* bar) { status_ = bar; }

QWidget* QtPrompt::owner() const {
  if (parent_) return parent_;
  return QApplication::activeWindow();
}

void QtPrompt::message(data::MsgKind kind, const std::string& text) {
  QMessageBox box(iconOf(kind), QApplication::applicationDisplayName(), boxText(text), QMessageBox::Ok, owner());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

data::Answer QtPrompt::ask(data::MsgKind kind, const std::string& text, data::Buttons buttons) {
  QMessageBox::StandardButtons b;
  switch (buttons) {
    case data::Buttons::Ok: b = QMessageBox::Ok; break;
    case data::Buttons::YesNo: b = QMessageBox::Yes | QMessageBox::No; break;
    case data::Buttons::YesNoCancel: b = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case data::Buttons::OkCancel: b = QMessageBox::Ok | QMessageBox::Cancel; break;
  }
  QMessageBox box(iconOf(kind), QApplication::applicationDisplayName(), boxText(text), b, owner());
  box.setTextFormat(Qt::PlainText);
  switch (box.exec()) {
    case QMessageBox::Yes: return data::Answer::Yes;
    case QMessageBox::No: return data::Answer::No;
    case QMessageBox::Ok: return data::Answer::Ok;
    default: return data::Answer::Cancel;
  }
}

std::optional<std::string> QtPrompt::inputText(const std::string& caption, const std::string& label,
                                               const std::string& initial) {
  bool ok = false;
  QString s = QInputDialog::getText(owner(), QString::fromStdString(caption), QString::fromStdString(label),
                                    QLineEdit::Normal, QString::fromStdString(initial), &ok);
  if (!ok) return std::nullopt;
  return s.toStdString();
}

namespace {

// "Text|*.txt|All Files|*.*", the form the operations pass, as Qt reads it.
QString qtFileFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  if (parts.size() < 2) return QString::fromStdString(filter);
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    // "*.*" means every file where these filters come from; to Qt it means
    // names with a dot, which would hide "README" or "invoice".
    patterns.replace("*.*", "*");
    filters << parts[i] + " (" + patterns.replace(';', ' ') + ")";
  }
  return filters.join(";;");
}

}  // namespace

std::optional<std::string> QtPrompt::pickFile(const std::string& caption, const std::string& folder,
                                              const std::string& filter) {
  QString f = QFileDialog::getOpenFileName(owner(), QString::fromStdString(caption), QString::fromStdString(folder),
                                           qtFileFilter(filter));
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}

void QtPrompt::processEvents() { QApplication::processEvents(); }

void QtPrompt::progress(int position, int maximum) {
  if (status_) status_->setProgress(position, maximum);
}

bool guarded(data::Prompt& prompt, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const store::Abort&) {
    return false;
  } catch (const std::exception& e) {
    prompt.message(data::MsgKind::Error, e.what());
    return false;
  }
}

}  // namespace ui
