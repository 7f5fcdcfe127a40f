// The "Receipt" column of the grids of sent mails (the mail box's out-box and
// its backup): each sent row's receipt state, found by the row's sent stamp
// (MailNote), address and document; mismatched and unconfirmed rows in red.
#pragma once

#include <QString>
#include <vector>

#include "mail/ReceiptStates.h"
#include "ui/DBGrid.h"

namespace data {
class TdmParceLink;
}

class TReceiptColumn {
 public:
  explicit TReceiptColumn(data::TdmParceLink& dm) : dm_(dm) {}
  TReceiptColumn(const TReceiptColumn&) = delete;
  TReceiptColumn& operator=(const TReceiptColumn&) = delete;

  // Sets `columns` on the grid with the Receipt column after MailNote, and
  // colours its alarming rows. The grid must not outlive this object.
  void addTo(ui::DBGrid* grid, std::vector<ui::GridColumn> columns);
  // Reads the states afresh (a table that cannot be read is said through the
  // data module's prompt) and repaints the grids.
  void refresh();
  // For a status bar: how many sent mails need looking into, and how many wait.
  QString summary() const;
  const mail::ReceiptIndex& index() const { return index_; }

 private:
  std::string stateOf(const ui::GridRow& row) const;

  data::TdmParceLink& dm_;
  mail::ReceiptIndex index_;
  std::vector<ui::DBGrid*> grids_;
};
