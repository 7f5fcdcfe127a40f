/*
 * Builds the users dialog as a stacked widget holding two layers: a list layer with a read-only
 * grid over tblLUser and its buttons, and an add form. The edit panel lives inside the list layer
 * and is shown in place of the grid. Each button is wired through a table of member-function
 * pointers to a handler. The handlers pass the typed text to the settings user rules inside
 * ui::guarded, so messages and engine errors reach the user through dm.prompt(). Every
 * non-spontaneous show returns the dialog to the list with the edit panel hidden.
 */
#include "settings/TfmSetPass.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "data/Schema.h"
#include "data/TdmParceLink.h"
#include "settings/Users.h"
#include "ui/EditLimits.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"

namespace {

// Width and content limits come from the named field of the table definition. The minimum width is
// 24 average characters. The object name is the member's name.
QLineEdit* edit(QWidget* parent, const char* name, const store::TableDef& def, const char* field) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  ui::limitToField(e, def.field(field));
  e->setMinimumWidth(e->fontMetrics().averageCharWidth() * 24);
  return e;
}

// Every password edit is limited by the same USERPASS field, then masked.
QLineEdit* password(QWidget* parent, const char* name, const store::TableDef& def) {
  auto* e = edit(parent, name, def, "USERPASS");
  ui::maskAsPassword(e);
  return e;
}

// A password edit goes into the layout with its limit note beside it.
QWidget* placed(QLineEdit* field) {
  // The echo mode decides: an edit in Password mode is wrapped with the note for LUser.DAT's
  // USERPASS field, and any other edit is placed bare.
  if (field->echoMode() != QLineEdit::Password) return field;
  return ui::withPasswordLimit(field, data::schema::table("LUser.DAT").field("USERPASS"));
}

// Captions over their fields, then a row of buttons.
void layOut(QWidget* w, const std::vector<std::pair<const char*, QLineEdit*>>& fields,
            std::initializer_list<QPushButton*> buttons) {
  // One column: each caption takes a row and its field the next, so field i sits at rows 2i and
  // 2i+1. For example, "Old Password" has its caption at row 4 and its edit at row 5.
  auto* grid = new QGridLayout;
  int row = 0;
  for (const auto& [caption, field] : fields) {
    grid->addWidget(new QLabel(caption, w), row++, 0);
    grid->addWidget(placed(field), row++, 0);
  }
  auto* bar = new QHBoxLayout;
  for (auto* b : buttons) bar->addWidget(b);
  // The stretch after the buttons keeps them at the left.
  bar->addStretch(1);
  auto* column = new QVBoxLayout(w);
  column->addLayout(grid);
  column->addLayout(bar);
  // The bottom stretch keeps the fields at the top when the page is taller than they need.
  column->addStretch(1);
}

}  // namespace

// The open is guarded, so a failure is shown through the prompt rather than thrown out of the
// constructor, and the widgets are still built.
TfmSetPass::TfmSetPass(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmSetPass");
  setWindowTitle("Users");
  ui::guarded(dm_.prompt(), [&] { dm_.tblLUser.open(); });
  const store::TableDef& def = dm_.tblLUser.def();

  dsLUser = new ui::DataSource(&dm_.tblLUser, this);
  dsLUser->setObjectName("dsLUser");
  dsLUser->setPrompt(&dm_.prompt());
  dsLUser->setAutoEdit(false);  // users change only through the forms below

  layers = new QStackedWidget(this);
  pnList = new ui::GridPage(dsLUser, {ui::NavButton::First, ui::NavButton::Prior, ui::NavButton::Next, ui::NavButton::Last},
                            1);
  pnList->setObjectName("pnList");
  pdAdd = pnList->addButton("Add ");
  pdAdd->setObjectName("pdAdd");
  pbUpdate = pnList->addButton("Update");
  pbUpdate->setObjectName("pbUpdate");
  pbDelete = pnList->addButton("Delete");
  pbDelete->setObjectName("pbDelete");
  pbChange = pnList->addButton("Change Supervisor");
  pbChange->setObjectName("pbChange");
  pdExit = pnList->addButton("Exit");
  pdExit->setObjectName("pdExit");
  // The grid only shows users; every change goes through the buttons. Its columns never include
  // the password.
  pnList->grid()->setReadOnly(true);
  pnList->grid()->setColumns({{"USERCODE", "UserCode", 8}, {"USERNAME", "UserName", 20}, {"AUTHORITY", "Authority", 12}});
  // The grid page's own field area is hidden, so only the grid shows.
  pnList->fields()->hide();

  pnEdit = new QGroupBox("Edit User Date", pnList);
  pnEdit->setObjectName("pnEdit");
  dfUserCode = edit(pnEdit, "dfUserCode", def, "USERCODE");
  dfUserName = edit(pnEdit, "dfUserName", def, "USERNAME");
  dfOldPass = password(pnEdit, "dfOldPass", def);
  dfNewPass = password(pnEdit, "dfNewPass", def);
  dfConPass = password(pnEdit, "dfConPass", def);
  pbOk = ui::pushButton(pnEdit, "pbOk", "Confirm");
  pbCancel = ui::pushButton(pnEdit, "pbCancel", "Cancel");
  pbClose = ui::pushButton(pnEdit, "pbClose", "Exit");
  layOut(pnEdit,
         {{"User Code", dfUserCode}, {"User Name", dfUserName}, {"Old Password", dfOldPass},
          {"New Password", dfNewPass}, {"Confirm Password", dfConPass}},
         {pbOk, pbCancel, pbClose});
  // The panel takes the grid's place, under the list's buttons.
  static_cast<QVBoxLayout*>(pnList->layout())->insertWidget(2, pnEdit, 1);
  // Hidden until "Update" opens it.
  pnEdit->hide();

  // Created without a parent; the stacked widget takes it at its addWidget call.
  pnAdd = new QWidget;
  pnAdd->setObjectName("pnAdd");
  dfCode = edit(pnAdd, "dfCode", def, "USERCODE");
  dfName = edit(pnAdd, "dfName", def, "USERNAME");
  dfPass = password(pnAdd, "dfPass", def);
  dfConfirm = password(pnAdd, "dfConfirm", def);
  pdConfirm = ui::pushButton(pnAdd, "pdConfirm", "Confirm");
  pbCanael = ui::pushButton(pnAdd, "pbCanael", "Cancel");
  pbExit = ui::pushButton(pnAdd, "pbExit", "Exit");
  layOut(pnAdd, {{"User Code", dfCode}, {"User Name", dfName}, {"Password", dfPass}, {"Confirm Password", dfConfirm}},
         {pdConfirm, pbCanael, pbExit});

  // The list is added first, so it is the layer shown at start. Switching elsewhere is done by
  // widget, not by index.
  layers->addWidget(pnList);
  layers->addWidget(pnAdd);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(layers);

  // Codes are stored in upper case: show them so while they are typed.
  connect(dfCode, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Text already in upper case is left alone. Otherwise it is replaced and the cursor is put
    // back, because setText moves the cursor to the end. setText does not emit textEdited, so this
    // does not loop.
    if (text == text.toUpper()) return;
    int at = dfCode->cursorPosition();
    dfCode->setText(text.toUpper());
    dfCode->setCursorPosition(at);
  });
  // Uses textChanged rather than textEdited, so the setText calls in pbUpdateClick also toggle
  // read-only.
  connect(dfUserCode, &QLineEdit::textChanged, this, [this] { dfUserCodeChange(); });

  const std::pair<QPushButton*, void (TfmSetPass::*)()> handlers[] = {
      {pdAdd, &TfmSetPass::pdAddClick},         {pbUpdate, &TfmSetPass::pbUpdateClick},
      {pbDelete, &TfmSetPass::pbDeleteClick},   {pbChange, &TfmSetPass::pbChangeClick},
      {pdExit, &TfmSetPass::pdExitClick},       {pdConfirm, &TfmSetPass::pdConfirmClick},
      {pbCanael, &TfmSetPass::pbCanaelClick},   {pbExit, &TfmSetPass::pbExitClick},
      {pbOk, &TfmSetPass::pbOkClick},           {pbCancel, &TfmSetPass::pbCancelClick},
      {pbClose, &TfmSetPass::pbCloseClick}};
  // The member pointer is copied into each lambda, because the array is local and gone once the
  // constructor returns.
  for (const auto& [b, handler] : handlers) connect(b, &QPushButton::clicked, this, [this, h = handler] { (this->*h)(); });

  // The width is the list layer's hint plus 40; the height is fixed at 420.
  resize(pnList->sizeHint().width() + 40, 420);
}

void TfmSetPass::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A restore from minimised is spontaneous and keeps whichever layer and panel were showing.
  if (!e->spontaneous()) FormShow();
}

void TfmSetPass::FormShow() { showList(); }

// An empty string when the table is closed or has no rows. The user rules treat an empty code as
// no user.
std::string TfmSetPass::selectedCode() const {
  const auto& t = dm_.tblLUser;
  return t.active() && !t.isEmpty() ? t.asString("USERCODE") : std::string();
}

void TfmSetPass::showList() {
  showEditPanel(false);
  layers->setCurrentWidget(pnList);
}

// The panel and the grid share one place, so exactly one of them is visible.
void TfmSetPass::showEditPanel(bool on) {
  pnList->grid()->setVisible(!on);
  pnEdit->setVisible(on);
}

void TfmSetPass::pdAddClick() { layers->setCurrentWidget(pnAdd); }

// If addUser returns false or throws, added stays false and the typed values remain for
// correction.
void TfmSetPass::pdConfirmClick() {
  bool added = false;
  ui::guarded(dm_.prompt(), [&] {
    added = settings::addUser(dm_, dfCode->text().toStdString(), dfName->text().toStdString(),
                              dfPass->text().toStdString(), dfConfirm->text().toStdString());
  });
  if (!added) return;
  // Only a successful add clears the form and goes back to the list.
  pbCanaelClick();
  showList();
}

void TfmSetPass::pbCanaelClick() {
  for (auto* e : {dfCode, dfName, dfPass, dfConfirm}) e->clear();
}

// Leaves the add form without clearing it, so the next "Add " shows what was typed.
void TfmSetPass::pbExitClick() { showList(); }

void TfmSetPass::pbUpdateClick() {
  std::string code = selectedCode();
  if (!settings::mayUpdate(dm_, code)) return;
  // Clearing makes the code editable through dfUserCodeChange, and the setText that follows makes
  // it read-only again when the code is not empty.
  dfUserCode->clear();  // editable again, so the next code can be put in
  dfUserCode->setText(QString::fromStdString(code));
  // The name comes from the table's current row, the one selectedCode read.
  dfUserName->setText(QString::fromStdString(dm_.tblLUser.asString("USERNAME")));
  // Passwords typed for another opening are not offered again.
  pbCancelClick();
  showEditPanel(true);
}

// Whenever the field holds text it is locked, so the code of the user being edited cannot be
// changed in the panel.
void TfmSetPass::dfUserCodeChange() { dfUserCode->setReadOnly(!dfUserCode->text().isEmpty()); }

// On failure the panel stays open with what was typed. On success it is hidden without clearing;
// the next "Update" clears the passwords.
void TfmSetPass::pbOkClick() {
  bool updated = false;
  ui::guarded(dm_.prompt(), [&] {
    updated = settings::updateUser(dm_, dfUserCode->text().toStdString(), dfUserName->text().toStdString(),
                                   dfOldPass->text().toStdString(), dfNewPass->text().toStdString(),
                                   dfConPass->text().toStdString());
  });
  if (updated) showEditPanel(false);
}

void TfmSetPass::pbCancelClick() {
  for (auto* e : {dfOldPass, dfNewPass, dfConPass}) e->clear();
}

// Closes the panel without saving.
void TfmSetPass::pbCloseClick() { showEditPanel(false); }

void TfmSetPass::pbDeleteClick() {
  // The result is not used. The list stays, and the grid follows tblLUser wherever the rule left
  // it.
  ui::guarded(dm_.prompt(), [&] { settings::deleteUser(dm_, selectedCode()); });
}

void TfmSetPass::pbChangeClick() {
  ui::guarded(dm_.prompt(), [&] { settings::changeSupervisor(dm_, selectedCode()); });
}

// Closes the dialog as accepted.
void TfmSetPass::pdExitClick() { accept(); }
