/*
 * Keeps one ReceiptIndex that every grid added through addTo reads while painting; refresh
 * replaces that index and repaints all those grids.
 */
#include "mail/TReceiptColumn.h"

#include <algorithm>

#include "data/TdmParceLink.h"
#include "mail/SigningSettings.h"
#include "ui/QtPrompt.h"

std::string TReceiptColumn::stateOf(const ui::GridRow& row) const {
  return index_.stateOf(row.text("MailNote"), row.text("ToAddr"), row.text("Type"), row.text("Table"),
                        row.text("I_No"), row.text("Mail"));
}

void TReceiptColumn::addTo(ui::DBGrid* grid, std::vector<ui::GridColumn> columns) {
  ui::GridColumn receipt("", "Receipt", 13);
  receipt.text = [this](const ui::GridRow& row) { return QString::fromStdString(stateOf(row)); };
  auto note = std::find_if(columns.begin(), columns.end(), [](const ui::GridColumn& c) { return c.field == "MailNote"; });
  // Without a MailNote column, find_if yields end and the Receipt column goes last.
  columns.insert(note == columns.end() ? note : note + 1, receipt);
  grid->setColumns(std::move(columns));
  grid->setCellColours([this](const ui::GridRow& row, int) {
    const std::string state = stateOf(row);
    const bool alarming = state == mail::kReceiptMismatch || state == mail::kReceiptNotConfirmed;
    return ui::CellColours{alarming ? QColor(Qt::red) : QColor(), QColor()};
  });
  grids_.push_back(grid);
}

void TReceiptColumn::refresh() {
  // If the read throws, the assignment is skipped: the previous states stay and the grids are
  // still repainted. The settings are read again each time, so a changed receipt-hours value
  // applies on the next refresh.
  ui::guarded(dm_.prompt(), [&] {
    const auto settings = mail::readTrustSettings(dm_.ProgramFolder);
    index_ = mail::ReceiptIndex(mail::sentReceipts(dm_.DataDir, settings.receiptHours));
  });
  for (auto* grid : grids_) grid->viewport()->update();
}

QString TReceiptColumn::summary() const {
  // Example: 2 alarming and 0 waiting gives "Receipts: 2 to look into, 0 waiting".
  if (index_.alarming() == 0 && index_.waiting() == 0) return {};
  return QString("Receipts: %1 to look into, %2 waiting").arg(index_.alarming()).arg(index_.waiting());
}
