#include "trade/TfmTranBackup.h"

#include <QPalette>
#include <QShowEvent>

#include "data/TdmParceLink.h"
#include "ui/DBCodeCombo.h"
#include "ui/QtPrompt.h"

using ui::GridColumn;
using ui::NavButton;

namespace {

const std::vector<NavButton> kBackupButtons = {NavButton::First,  NavButton::Prior, NavButton::Next,
                                               NavButton::Last,   NavButton::Delete, NavButton::Post,
                                               NavButton::Cancel, NavButton::Refresh};

// Hides every push button of `bar` but those kept: a backup offers none of
// the working window's actions, whatever buttons that window grows.
void keepOnly(QWidget* bar, std::initializer_list<QPushButton*> kept) {
  for (auto* b : bar->findChildren<QPushButton*>()) b->setVisible(std::find(kept.begin(), kept.end(), b) != kept.end());
}

}  // namespace

TfmTranBackup::TfmTranBackup(data::TdmParceLink& dm, data::Libraries& libraries, QWidget* parent)
    : TfmCQuo(dm, libraries, parent), dm_(dm) {
  setObjectName("fmTranBackup");
  tblTranSubBackup.setIndexName("I_NO");
  tblTranSubBackup.setMasterSource(&tblTranBackup, "I_NO", "I_NO");
  dsCQuo->setTable(&tblTranBackup);
  dsCQosub->setTable(&tblTranSubBackup);
  // Every backed-up log row, in number order, whichever document shows.
  dsLSndRec->setTable(&dm_.tblLSndBackup);

  dbnCQuo->setButtons(kBackupButtons);
  dbnCQosub->setButtons(kBackupButtons);
  dbnCQosub->setHints({"移至第一筆", "上一筆", "下一筆", "移至最後一筆", "刪除", "傳送", "取消", "更新"});
  dbnLSndRec->setButtons({NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last});
  for (auto* nav : {dbnCQuo, dbnCQosub}) nav->setMinimumWidth(nav->sizeHint().width());
  keepOnly(pnTop, {pdBrowse, pdExit});
  keepOnly(pdClieItemAdd->parentWidget(), {});
  dsCQuo->setDisplayText("CATEGORY", [this](const store::Value& v) {
    return QString::fromStdString(data::TdmParceLink::categoryText(tblTranBackup.tableName(), v.toString()));
  });
  // Backed-up lines keep no looked-up ratios or stock unit.
  dbgStatus->setColumns({GridColumn("I_ITEMNO", {}, 12), GridColumn("I_ITEMNAME", {}, 30),
                         GridColumn("PackUnit", {}, 9), GridColumn("PACKQTY", {}, 9), GridColumn("STKQTY", {}, 9),
                         GridColumn("POSTFLAG", {}, 8)});
}

void TfmTranBackup::showEvent(QShowEvent* e) {
  // Not the working window's start: it would open the working tables.
  QDialog::showEvent(e);
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TfmTranBackup::FormShow() {
  ui::guarded(dm_.prompt(), [&] { dm_.tblLSndBackup.open(); });
  pgTrans->setCurrentWidget(tsI_Tran);
  const std::string& header = tblTranBackup.tableName();
  QPalette bar = pnTop->palette();
  if (header == "CQuo.DAT") {
    setWindowTitle("Sales Backup");
    bar.setColor(QPalette::Window, QColor(0, 128, 128));
  } else if (header == "COrd.DAT") {
    setWindowTitle("Purchase Backup");
    bar.setColor(QPalette::Window, QColor(255, 0, 0));
  }
  pnTop->setPalette(bar);

  // The category names follow the backup files the menu chose.
  std::vector<std::pair<QString, QString>> codes;
  for (const char* digit : {"1", "2", "3"})
    codes.emplace_back(digit, QString::fromStdString(data::TdmParceLink::categoryText(header, digit)));
  for (auto* panel : {pnI_Tran, pnU_Tran})
    if (auto* combo = qobject_cast<ui::DBCodeCombo*>(panel->control("Category"))) combo->setCodes(codes);
  auto columns = dbgCQuo->columns();
  for (auto& c : columns)
    if (c.field == "CATEGORY") c.codes = codes;
  dbgCQuo->setColumns(columns);

  pdBrowseClick();
  ui::guarded(dm_.prompt(), [&] {
    if (tblTranBackup.active()) tblTranBackup.last();
  });
}

void TfmTranBackup::done(int result) {
  // The working window's close would close the working tables.
  QDialog::done(result);
}
