// The data module: owns every shared table component for the whole run, the
// settings read at start, and the record rules that hold whichever window or
// operation edits a table.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/Config.h"
#include "data/Prompt.h"
#include "store/Query.h"
#include "store/Table.h"

namespace data {

// What the rule after a document's delete says.
inline constexpr const char* kDeleteSuccess = "Delete success !";

class TdmParceLink {
 public:
  enum class StartResult {
    Ready,        // tables open; a backup table that failed was reported as a warning
    NoSystemIni,  // the program must end
    NoDatabase,   // DataDir is not set up: the program goes on with its tables closed
    Broken,       // a table of the database folder failed to open: tables closed, startError() says which
  };

  explicit TdmParceLink(Prompt& prompt);
  ~TdmParceLink();
  TdmParceLink(const TdmParceLink&) = delete;
  TdmParceLink& operator=(const TdmParceLink&) = delete;

  // Start-up: reads System.ini from `programFolder` (a folder with a trailing
  // "/"), points the database at DataDir and opens the start-up tables.
  // `showSystemParameters` opens the system parameters dialog when the
  // database folder is not set up (windows supply it; may be empty).
  // A database table that fails to open is shown with the engine's message
  // and kept as startError(); a backup table that fails is shown once as a
  // warning, and the start goes on without it.
  StartResult create(const std::string& programFolder, std::function<void()> showSystemParameters = {});
  bool tablesReady() const { return ready_; }
  // The engine's message for the database table that stopped the start; ""
  // when the start did not fail on a table.
  const std::string& startError() const { return startError_; }
  // BackupDir as fixed at start; throws data::FolderError naming the key when
  // System.ini leaves it empty, so that nothing looks for backup tables in
  // whatever folder the program was started from.
  const std::string& backupFolder() const;
  // BackupDir as SystemValues holds it now (the system parameters dialog may
  // have changed it since the start): where the backup operations write.
  // A relative value is taken from the program folder; an empty one throws
  // data::FolderError.
  std::string currentBackupFolder() const;

  Prompt& prompt() const { return *prompt_; }
  void setPrompt(Prompt& prompt) { prompt_ = &prompt; }

  // -- Process-wide values --------------------------------------------------
  std::string ProgramFolder;
  SystemValues systemValues;       // [System] of System.ini
  std::unique_ptr<Config> iniFile; // the settings file object, kept while running
  std::string DataDir;             // fixed at start
  std::string BackupDir;           // fixed at start
  std::string CurrentUserCode = "0000";
  bool IsSupervisor = false;
  bool ConfirmLineDelete = true;

  // Re-reads [System] after the system parameters dialog wrote it.
  void reloadSystemValues();
  // Lets go of the settings when the main window closes.
  void releaseSettings();

  // -- Components -------------------------------------------------------------
  store::Table tblTrans{"tblTrans"};
  store::Table tblTransSub{"tblTransSub"};
  store::Table tblClient{"tblClient"};
  store::Table tblCItem{"tblCItem"};
  store::Table tblClieItem{"tblClieItem"};
  store::Table dbisClieItem{"dbisClieItem"};
  store::Query qryClieItem{"qryClieItem"};
  store::Table tblLSndRec{"tblLSndRec"};
  store::Table tblLSndRecOrd{"tblLSndRecOrd"};
  store::Table tblSndMailRegu{"tblSndMailRegu"};
  store::Table tblIni{"tblIni"};
  store::Table tblIni2{"tblIni2"};
  store::Table tblTmpIni{"tblTmpIni"};
  store::Table tblLUser{"tblLUser"};
  store::Table OutBox{"OutBox"};
  store::Table InBox{"InBox"};
  store::Table MailServer{"MailServer"};
  store::Table dbisI_No{"dbisI_No"};
  store::Table dbisI_Num{"dbisI_Num"};
  store::Table tblMailRegu{"tblMailRegu"};
  store::Table tblMailReguCopy{"tblMailReguCopy"};
  store::Table tblInBoxBackup{"tblInBoxBackup"};
  store::Table tblOutBoxBackup{"tblOutBoxBackup"};
  store::Table tblLSndBackup{"tblLSndBackup"};
  store::Table tblBackupMailRegu{"tblBackupMailRegu"};
  store::Table tblMRSndBackup{"tblMRSndBackup"};

  // Closes tblTrans and tblTransSub, points them at the sales ("CQuo.DAT",
  // "CQuosub.DAT") or purchase ("COrd.DAT", "COrdsub.DAT") files and opens both.
  void selectTradeFiles(bool sales);
  bool salesSelected() const { return tblTrans.tableName() == "CQuo.DAT"; }

  // -- Rules and helpers ----------------------------------------------------------
  // Display text of a CATEGORY value for the files tblTrans has now.
  std::string categoryText(const std::string& category) const;
  // The same for a header table named `headerTable` ("CQuo.DAT" gives the
  // sales names, any other the purchase names).
  static std::string categoryText(const std::string& headerTable, const std::string& category);
  // Name of the pack ("Pack") or unpack (anything else) settings file for an
  // exchange: the client's row in LTblIni.DAT first, then the default row of
  // XTblini.DAT. "" when none.
  std::string GetIniFile(const std::string& companyCode, const std::string& type, const std::string& table,
                         const std::string& mail, const std::string& column);
  // "yyyymmdd_hh:nn:ss_" + CurrentUserCode, cut to 24 characters.
  std::string stamp() const;
  // Next document number (GetI_No.DAT) and line number (GetI_Num.DAT), as text.
  std::string nextDocumentNumber();
  std::string nextLineNumber();
  // Hosts of the mail servers marked SMTP, in table order.
  std::vector<std::string> smtpServers() const;

  // Values of the line's calculated lookup fields (empty/0 without a match).
  double linePackRatio() const;
  std::string lineStkUnit() const;
  double lineStkRatio() const;

  // -- Hooks for the windows ----------------------------------------------------
  // The mail box window rebuilds its SMTP list from this.
  std::function<void(const std::vector<std::string>&)> onSmtpServersChanged;
  // The trade document window puts its line grid on the first column.
  std::function<void()> onLinesRetotalled;

  // -- Event handlers (run by the components) -----------------------------------
  void tblTransBeforePost(store::Table& t);
  void tblTransBeforeDelete(store::Table& t);
  void tblTransAfterDelete(store::Table& t);
  void tblTransSubBeforeDelete(store::Table& t);
  void tblTransSubAfterDelete(store::Table& t);
  void tblMailReguBeforePost(store::Table& t);
  void tblClientBeforePost(store::Table& t);
  void MailServerAfterChange(store::Table& t);

 private:
  std::vector<store::Table*> databaseTables();
  std::vector<store::Table*> backupTables();
  void setFolders();

  Prompt* prompt_;
  bool ready_ = false;
  std::string startError_;
  std::function<void()> showSystemParameters_;
};

}  // namespace data
