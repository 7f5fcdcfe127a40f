// The item catalogue, edited in place in one grid.
#pragma once

#include "ui/UnpostedChanges.h"

#include <QDialog>
#include <QPushButton>
#include <memory>

#include "ui/DBGrid.h"
#include "ui/DBNavigator.h"
#include "ui/DataSource.h"

namespace master {
class AskBeforeDuplicateCode;
}

namespace data {
class TdmParceLink;
}

class TfmItem : public QDialog {
  Q_OBJECT
 public:
  // Expects tblCItem open (the menu opens it); closes it when the window closes.
  explicit TfmItem(data::TdmParceLink& dm, QWidget* parent = nullptr);
  ~TfmItem() override;

  ui::DataSource* dsCItem;
  ui::DBNavigator* dbnItem;
  QPushButton* pbExit;
  ui::DBGrid* dbgItem;

  void pbExitClick() { close(); }

 protected:
  void done(int result) override;

 private:
  ui::UnpostedChanges* unposted_;
  data::TdmParceLink& dm_;
  std::unique_ptr<master::AskBeforeDuplicateCode> codeCheck_;
};
