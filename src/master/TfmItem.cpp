/*
 * Edits the tblCItem rows in place in one maximised grid under a navigator bar. The constructor
 * joins the data source, the unposted-changes guard, a duplicate check on I_ItemNo, the grid
 * columns and their colours. The window never opens tblCItem; done closes it only once the guard
 * allows.
 */
#include "master/TfmItem.h"

#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "master/CodeCheck.h"
#include "master/MasterOperations.h"
#include "ui/NavigatorBar.h"
#include "ui/QtPrompt.h"

TfmItem::TfmItem(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmItem");
  setWindowTitle("Item");
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  setWindowState(windowState() | Qt::WindowMaximized);
  dsCItem = new ui::DataSource(&dm_.tblCItem, this);
  unposted_ = new ui::UnpostedChanges(this, {dsCItem}, &dm_.prompt());
  dsCItem->setObjectName("dsCItem");
  dsCItem->setPrompt(&dm_.prompt());
  // Given the table, the I_ItemNo field and its label; the unique_ptr keeps it alive as long as
  // the window.
  codeCheck_ = std::make_unique<master::AskBeforeDuplicateCode>(dm_, dm_.tblCItem, "I_ItemNo", "Item number");

  auto bar = ui::makeNavigatorBar(dsCItem, this);
  QWidget* top = bar.widget;
  dbnItem = bar.navigator;
  dbnItem->setObjectName("dbnItem");
  // One click on "-" removed an item for good, where other windows ask.
  dbnItem->setConfirmDelete(true);
  pbExit = bar.exit;
  pbExit->setObjectName("pbExit");
  connect(pbExit, &QPushButton::clicked, this, [this] { pbExitClick(); });

  dbgItem = new ui::DBGrid(this);
  dbgItem->setObjectName("dbgItem");
  // The three quantity columns get a width of 12; the first three keep the grid's defaults.
  dbgItem->setColumns({{"I_ItemNo"}, {"I_ItemName"}, {"I_Barcode"}, {"OnwayQty", {}, 12}, {"StockQty", {}, 12},
                       {"DelivQty", {}, 12}});
  dbgItem->setDataSource(dsCItem);
  // Column indices follow the setColumns list: 3 is OnwayQty, always blue, and 4 is StockQty, red
  // when lowStock holds for its number and black otherwise. Reordering the columns means changing
  // these indices.
  dbgItem->setCellColours([](const ui::GridRow& row, int column) -> ui::CellColours {
    if (column == 3) return {Qt::blue, {}};
    if (column == 4) return {master::lowStock(row.number("StockQty")) ? Qt::red : Qt::black, {}};
    return {};
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(top);
  layout->addWidget(dbgItem, 1);
}

// Defined here, where AskBeforeDuplicateCode is complete, because the header only declares it and
// the unique_ptr must delete it.
TfmItem::~TfmItem() = default;

void TfmItem::done(int result) {
  // A refusal returns without closing the table or the window.
  if (!unposted_->mayClose()) return;
  ui::guarded(dm_.prompt(), [&] { dm_.tblCItem.close(); });
  QDialog::done(result);
}
