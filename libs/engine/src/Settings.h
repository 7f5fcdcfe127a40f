// Pack and unpack settings files, and where the engine finds the database.
#pragma once

#include <stdexcept>
#include <string>

namespace engine {

// A refusal that is not about the exchange file's own content: settings,
// tables, target files. The message says why.
class Failure : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// The installation cannot be used: a table file that is missing, locked,
// damaged, read-only or not the table its name says, the database folder
// missing, a full disk. Unlike Failure and FormatError it says nothing about
// the exchange file, so a host must not treat it as a refused file.
class Broken : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

enum class Target { Database, DBase, Paradox };
enum class Mode { AppAlw, AppUpd, Delete };

// One settings file, section [Exchange]. Keys not given stay empty and the
// engine takes its defaults (documented in Exchange/exchange-format.html).
struct Settings {
  std::string file;         // the file read; "" when only a folder was given
  std::string headerTable;  // table file names, "CQuo.DAT"
  std::string lineTable;
  std::string dataDir;      // database folder, with a trailing "/"
  // Folder of the document's header and line tables when they are not in the
  // database folder (a document moved to the backup); counters and the load
  // ledger stay in the database folder. With a trailing "/"; "" for none.
  std::string documentDir;
  Target target = Target::Database;
  std::string folder;       // dBase/Paradox: folder of the target files, with a trailing "/"
  Mode mode = Mode::AppAlw;
  int codePage = 950;       // dBase/Paradox: code page of the text
};

// Reads `path`. A path that names a folder (or is empty) means "no settings
// file was found": every key takes its default. A named file that is missing
// or holds a bad value throws Failure.
Settings readSettings(const std::string& path);

// The host's program folder ("" until set: then the executable's folder).
void setProgramFolder(std::string folder);
std::string programFolder();

// The database folder and the convert settings folder the host loaded at
// start. Once set they are used for every call; until then they are read
// once from System.ini in the program folder (relative values taken from the
// program folder), never again per call.
void setHostFolders(std::string dataDir, std::string convertDir);

// A data convert whose settings lookup found nothing hands us the convert
// settings folder alone. Loading with the defaults would then write the
// document into the database as a reply, so that folder is refused (Failure).
void refuseConvertFolderAlone(const std::string& path);

// The database folder: the settings' DataDir (relative to the program
// folder), else the host's. Throws Broken when it names no existing folder.
std::string dataDir(const Settings& settings);

// The folder of the document tables: DocumentDir when given, else dataDir.
std::string documentDir(const Settings& settings);

// "CQuo" and "CQuo.DAT" both give "CQuo.DAT".
std::string tableFileName(const std::string& name);
// Base name of a table file name ("CQuo.DAT" gives "CQuo").
std::string baseName(const std::string& fileName);

}  // namespace engine
