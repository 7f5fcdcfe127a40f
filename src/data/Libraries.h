// Binding of the two libraries named in System.ini: the mail library
// (MailBoxDll: SendMail, ReceiveMail) and the engine library (EngineDll:
// DBToStream, StreamToDB, PLMailToDB, GetTempFileName).
//
// A library that does not load, or lacks an export, leaves that export
// unbound; calling it throws LibraryError naming the export and the library,
// so the operation fails with a clear message instead of crashing.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/Prompt.h"

// One load of the engine's LoadManyOnce (parcelink/engine.h).
struct ParcelinkKeyedLoad;

namespace data {

class TdmParceLink;

class LibraryError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

class Libraries {
 public:
  Libraries() = default;
  ~Libraries();
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;

  // Reads MailBoxDll and EngineDll from programFolder + "System.ini" and loads
  // them (a bare file name is looked for in programFolder first). Shows
  // "Cannot find StreamToDB (Wrong DLL)" when the engine's StreamToDB is
  // missing. Hands programFolder to each library that takes it.
  void bind(const std::string& programFolder, Prompt& prompt);
  // Loads libraries by the given names (the same rules; for tests and tools).
  void bind(const std::string& programFolder, const std::string& mailBoxDll, const std::string& engineDll,
            Prompt& prompt);
  void release();

  bool mailBound() const { return sendMail_ && receiveMail_; }
  bool engineBound() const { return streamToDB_ && dbToStream_ && plMailToDB_ && getTempFileName_; }

  std::int32_t SendMail(const std::string& dataFolder, const std::string& tableFile, const std::string& smtpServer,
                        const std::string& hostName) const;
  std::int32_t ReceiveMail(const std::string& dataFolder, const std::string& tableFile,
                           const std::string& attachFolder, const std::string& host, const std::string& account,
                           const std::string& password) const;
  // Why the last SendMail or ReceiveMail failed, naming the host; "" when
  // the mail library gives no reason (MailLastError).
  std::string mailLastError() const;
  // Hands the mail library a setting for its later calls (MailSetOption);
  // a library without the export ignores it.
  void setMailOption(const std::string& name, const std::string& value) const;
  std::int32_t DBToStream(const std::string& outputPath, const std::string& fromNo, const std::string& toNo,
                          const std::string& settingsPath) const;
  std::int32_t StreamToDB(const std::string& path, const std::string& settingsPath) const;
  std::int32_t PLMailToDB(const std::string& path, const std::string& settingsPath) const;
  // Why the engine's last call failed; "" when it gives no reason
  // (EngineLastError).
  std::string engineLastError() const;
  // Copied at once: the library's buffer lives only until its next call.
  std::string GetTempFileName(const std::string& folder, const std::string& prefix,
                              const std::string& extension) const;

  // Hands the engine the folders the program loaded at start, so that it
  // never reads them from System.ini per call. An engine without the export
  // (SetDataFolders) keeps its own way.
  void handFolders(const std::string& dataDir, const std::string& convertDir) const;
  // The same with the data module's folders: DataDir as loaded at start and
  // DBConvert from SystemValues ("" when not set). Operations that call the
  // engine hand them over first.
  void handFolders(const TdmParceLink& dm) const;

  // How a keyed load went.
  enum class Load {
    Loaded,        // loaded by this call
    LoadedBefore,  // an earlier call under the same key loaded it; nothing changed
    Refused,       // the file was refused for its content or settings; nothing changed
    Broken,        // the installation cannot be used; nothing changed
  };
  struct LoadResult {
    Load outcome = Load::Refused;
    std::string why;  // the engine's reason when not loaded ("" when it gives none)
  };
  // PLMailToDB (`isNew`) or StreamToDB exactly once per `key`
  // (PLMailToDBOnce / StreamToDBOnce). An engine without those exports is
  // called plainly: 0 is a refusal, anything else a load.
  // A reply with `bound` loads only into that own document (see KeyedLoad).
  LoadResult loadOnce(bool isNew, const std::string& path, const std::string& settingsPath, const std::string& key,
                      const std::optional<std::string>& bound = std::nullopt) const;

  // One load of loadMany().
  struct KeyedLoad {
    bool isNew = true;
    std::string path, settingsPath, key;
    std::optional<std::string> bound;  // a reply: the own document its sender may answer
  };
  // Keyed loads in order, committed together (LoadManyOnce): each gets what
  // loadOnce would give it, or nothing when it was not tried (after a Broken
  // one, beyond what one transaction of the engine holds, or none at all
  // with an engine that lacks the export); load those one by one.
  std::vector<std::optional<LoadResult>> loadMany(const std::vector<KeyedLoad>& loads) const;
  bool loadsInGroups() const { return loadManyOnce_ != nullptr; }

  // Why a library did not load ("" when it did).
  const std::string& mailLoadError() const { return mailError_; }
  const std::string& engineLoadError() const { return engineError_; }

 private:
  using SendMailFn = std::int32_t (*)(const char*, const char*, const char*, const char*);
  using ReceiveMailFn = std::int32_t (*)(const char*, const char*, const char*, const char*, const char*,
                                         const char*);
  using DBToStreamFn = std::int32_t (*)(const char*, const char*, const char*, const char*);
  using StreamToDBFn = std::int32_t (*)(const char*, const char*);
  using PLMailToDBFn = std::int32_t (*)(const char*, const char*);
  using GetTempFileNameFn = const char* (*)(const char*, const char*, const char*);
  using LoadOnceFn = std::int32_t (*)(const char*, const char*, const char*);
  using LastErrorFn = const char* (*)();
  using LoadManyFn = std::int32_t (*)(std::int32_t, const ParcelinkKeyedLoad*, std::int32_t*);
  using LoadErrorFn = const char* (*)(std::int32_t);
  using SetDataFoldersFn = std::int32_t (*)(const char*, const char*);
  using MailSetOptionFn = std::int32_t (*)(const char*, const char*);

  [[noreturn]] void unbound(const char* exportName, bool mail) const;

  void* mail_ = nullptr;
  void* engine_ = nullptr;
  std::string mailName_, engineName_, mailError_, engineError_;
  SendMailFn sendMail_ = nullptr;
  ReceiveMailFn receiveMail_ = nullptr;
  DBToStreamFn dbToStream_ = nullptr;
  StreamToDBFn streamToDB_ = nullptr;
  PLMailToDBFn plMailToDB_ = nullptr;
  GetTempFileNameFn getTempFileName_ = nullptr;
  LoadOnceFn plMailToDBOnce_ = nullptr;
  LoadOnceFn streamToDBOnce_ = nullptr;
  LastErrorFn engineLastError_ = nullptr;
  LoadManyFn loadManyOnce_ = nullptr;
  LoadErrorFn engineLoadError_ = nullptr;
  SetDataFoldersFn setDataFolders_ = nullptr;
  MailSetOptionFn mailSetOption_ = nullptr;
  LastErrorFn mailLastError_ = nullptr;
};

}  // namespace data
