/*
 * Shows the [System] values of the data module in line edits on two tab pages and writes them back
 * to its ini file. Each non-spontaneous show refills the edits from dm.systemValues, opens the
 * Directory page and makes Type read-only. Confirm normalises the eight folder edits through
 * data::folderValueToSave and writes every key except Type one by one. It then reloads the
 * settings whether or not the write failed. Folders that differ from the loaded values are named
 * in a message before the dialog closes; Exit closes it without writing.
 */
#include "settings/TfmSystem.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "data/Folders.h"
#include "data/TdmParceLink.h"
#include "ui/QtPrompt.h"

namespace {

// Every edit here is at least 36 average characters wide and takes its member's name as object
// name.
QLineEdit* field(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMinimumWidth(e->fontMetrics().averageCharWidth() * 36);
  return e;
}

}  // namespace

TfmSystem::TfmSystem(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setWindowTitle("System Parameters");
  setObjectName("fmSystem");

  pages = new QTabWidget(this);
  auto* directory = new QWidget;
  auto* grid = new QGridLayout(directory);
  dfDftDir = field(directory, "dfDftDir");
  dfDataBaseDir = field(directory, "dfDataBaseDir");
  dfRcvTSDir = field(directory, "dfRcvTSDir");
  dfSndTSDir = field(directory, "dfSndTSDir");
  dfBackupDir = field(directory, "dfBackupDir");
  dfTmpConvert = field(directory, "dfTmpConvert");
  dfDBConvert = field(directory, "dfDBConvert");
  dfIniSDir = field(directory, "dfIniSDir");
  const std::pair<const char*, QLineEdit*> left[] = {
      {"Default Project ", dfDftDir}, {"Database", dfDataBaseDir}, {"InBox Attachment", dfRcvTSDir},
      {"OutBox Attachment", dfSndTSDir}};
  const std::pair<const char*, QLineEdit*> right[] = {
      {"Backup", dfBackupDir}, {"ConvertTmp", dfTmpConvert}, {"ConvertDB", dfDBConvert}, {"Ini File", dfIniSDir}};
  // Pairs left[i] with right[i] on the same rows: captions at row 2i, edits at 2i+1, in columns 0
  // and 1. For example, at i = 3 "OutBox Attachment" and "Ini File" are at row 6, with their edits
  // at row 7.
  for (int i = 0; i < 4; ++i) {
    grid->addWidget(new QLabel(left[i].first), i * 2, 0);
    grid->addWidget(left[i].second, i * 2 + 1, 0);
    grid->addWidget(new QLabel(right[i].first), i * 2, 1);
    grid->addWidget(right[i].second, i * 2 + 1, 1);
  }
  // Row 8 is the first below the eight rows in use; its stretch pushes them to the top.
  grid->setRowStretch(8, 1);
  pages->addTab(directory, "Directory");

  auto* other = new QWidget;
  auto* column = new QVBoxLayout(other);
  dfEngineDLL = field(other, "dfEngineDLL");
  dfMailBoxDLL = field(other, "dfMailBoxDLL");
  dfTemName = field(other, "dfTemName");
  dfReplyAdd = field(other, "dfReplyAdd");
  dftype = field(other, "dftype");
  dfTemName->setToolTip("3 Disits Character is Recommended");
  dfReplyAdd->setToolTip("3 Disits Character is Recommended");
  const std::pair<const char*, QLineEdit*> rows[] = {{"DBEngine DLL", dfEngineDLL},
                                                     {"MailBox DLL", dfMailBoxDLL},
                                                     {"Attachment File Prefix String", dfTemName},
                                                     {"Reply Add  Prefix String", dfReplyAdd},
                                                     {"Application Type", dftype}};
  // Each caption sits directly above its edit in one column.
  for (const auto& [label, edit] : rows) {
    column->addWidget(new QLabel(label));
    column->addWidget(edit);
  }
  column->addStretch(1);
  pages->addTab(other, "Other");

  auto* pdOk = new QPushButton("Confirm", this);
  pdOk->setObjectName("pdOk");
  auto* pdExit = new QPushButton("Exit", this);
  pdExit->setObjectName("pdExit");
  connect(pdOk, &QPushButton::clicked, this, [this] { pdOkClick(); });
  connect(pdExit, &QPushButton::clicked, this, [this] { pdExitClick(); });
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  bar->addWidget(pdOk);
  bar->addWidget(pdExit);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages);
  layout->addLayout(bar);
}

void TfmSystem::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Fill once per opening: restoring the minimised dialog is a spontaneous
  // show from the window system and must keep what the user typed.
  if (!e->spontaneous()) FormShow();
}

void TfmSystem::FormShow() {
  // Type is editable only while it is filled and is made read-only at the end, so it can be seen
  // but not typed into.
  dftype->setReadOnly(false);
  // Each opening starts on the Directory page.
  pages->setCurrentIndex(0);
  const auto& v = dm_.systemValues;
  auto fill = [&](QLineEdit* e, const char* key) { e->setText(QString::fromStdString(v.value(key))); };
  fill(dfDftDir, "DftDir");
  fill(dfIniSDir, "IniSDir");
  fill(dfDataBaseDir, "DataDir");
  fill(dfSndTSDir, "SndTSDir");
  fill(dfRcvTSDir, "RcvTSDir");
  fill(dfReplyAdd, "ReplyAdd");
  fill(dfTemName, "TemName");
  fill(dfBackupDir, "BackupDir");
  fill(dfTmpConvert, "TmpConvert");
  fill(dfDBConvert, "DBConvert");
  fill(dfEngineDLL, "EngineDll");
  fill(dfMailBoxDLL, "MailBoxDll");
  fill(dftype, "Type");
  dftype->setReadOnly(true);
}

void TfmSystem::pdOkClick() {
  // The folders of the Directory page, each saved ending in "/".
  QLineEdit* const folders[] = {dfDftDir,   dfIniSDir,    dfDataBaseDir, dfSndTSDir,
                                dfRcvTSDir, dfTmpConvert, dfDBConvert,   dfBackupDir};
  // The normalised text is put back into the edits first, so both the comparison below and the
  // value written use the saved form.
  for (QLineEdit* edit : folders)
    edit->setText(QString::fromStdString(data::folderValueToSave(edit->text().toStdString())));
  std::string changed;
  // saved is false when the guarded body fails.
  bool saved = ui::guarded(dm_.prompt(), [&] {
    // The ini file is loaded when the data module holds none.
    if (!dm_.iniFile) dm_.reloadSystemValues();
    auto& ini = *dm_.iniFile;
    // One key at a time, each saved at once; Type is never written, so a
    // value set by hand survives.
    const std::pair<const char*, QLineEdit*> keys[] = {
        {"DftDir", dfDftDir},         {"IniSDir", dfIniSDir},       {"DataDir", dfDataBaseDir},
        {"SndTSDir", dfSndTSDir},     {"RcvTSDir", dfRcvTSDir},     {"ReplyAdd", dfReplyAdd},
        {"TmpConvert", dfTmpConvert}, {"DBConvert", dfDBConvert},   {"TemName", dfTemName},
        {"BackupDir", dfBackupDir},   {"EngineDll", dfEngineDLL},   {"MailBoxDll", dfMailBoxDLL}};
    for (const auto& [key, edit] : keys) {
      const std::string value = edit->text().toStdString();
      // Only folder keys count as changes, compared with the values loaded before this save. For
      // example, new DataDir and BackupDir values give "DataDir, BackupDir", in the order of keys.
      if (std::find(std::begin(folders), std::end(folders), edit) != std::end(folders) &&
          value != dm_.systemValues.value(key))
        changed += (changed.empty() ? "" : ", ") + std::string(key);
      ini.writeString("System", key, value);
    }
  });
  // Keys written before a failure stay written; reload either way so the
  // program sees what the file now holds.
  ui::guarded(dm_.prompt(), [&] {
    dm_.releaseSettings();
    dm_.reloadSystemValues();
  });
  // After a failure the dialog stays open with the edits as typed.
  if (!saved) return;
  // The running program keeps the folders it started with.
  if (!changed.empty())
    dm_.prompt().inform("Changed folders (" + changed + ") are saved; Parcelink uses them when it starts again.");
  // The message, when there is one, is shown before the dialog closes.
  accept();
}

// Nothing is written; the next opening refills from the loaded values.
void TfmSystem::pdExitClick() { reject(); }
