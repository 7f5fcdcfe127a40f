/*
 * Loads the mail and engine shared libraries with dlopen, looks up each export by name into a
 * function pointer, and wraps the calls so that a missing pointer throws LibraryError through
 * unbound() instead of crashing. bind() reads the library names from System.ini, then releases any
 * earlier libraries before loading the new ones. Between release and the next bind, every pointer
 * is null. Keyed loads try the engine's group export first, then its per-key exports, then the
 * plain calls, and turn the engine's integer codes into Load outcomes.
 */
#include "data/Libraries.h"

#include <dlfcn.h>

#include <filesystem>

#include "data/Config.h"
#include "data/Folders.h"
#include "data/TdmParceLink.h"
#include "parcelink/engine.h"

namespace data {

namespace {

// A bare name is looked for in the program folder first, then wherever the
// platform's library search finds it.
void* load(const std::string& programFolder, const std::string& name, std::string& error) {
  // The error is cleared so that a successful load leaves it empty; unbound() reads an empty error
  // as "does not export it" rather than "could not be loaded".
  error.clear();
  if (name.empty()) {
    error = "no library named in System.ini";
    return nullptr;
  }
  // A bare name found in the program folder is loaded from there only. If that dlopen fails, the
  // error is returned without trying the platform search, so a broken local copy is reported
  // rather than hidden by another copy elsewhere.
  if (name.find('/') == std::string::npos) {
    std::error_code ec;
    std::string local = programFolder + name;
    if (std::filesystem::exists(local, ec)) {
      if (void* h = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
      error = dlerror();
      return nullptr;
    }
  }
  // A name containing '/' or absent from the program folder goes to dlopen's own search. dlerror
  // may give null, hence the fallback message.
  if (void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  const char* e = dlerror();
  error = e ? e : "cannot load " + name;
  return nullptr;
}

template <typename Fn>
Fn resolve(void* lib, const char* name) {
  // A null handle gives null pointers, so every export of a library that did not load stays
  // unbound.
  return lib ? reinterpret_cast<Fn>(dlsym(lib, name)) : nullptr;
}

void handOver(void* lib, const std::string& programFolder) {
  using SetProgramFolderFn = void (*)(const char*);
  // The export is optional, so a library without SetProgramFolder is simply not told the folder.
  if (auto fn = resolve<SetProgramFolderFn>(lib, "SetProgramFolder")) fn(programFolder.c_str());
}

}  // namespace

Libraries::~Libraries() { release(); }

void Libraries::bind(const std::string& programFolder, Prompt& prompt) {
  std::string mail, engine;
  std::error_code ec;
  // A missing or unreadable System.ini leaves both names empty, which load() reports as "no
  // library named in System.ini".
  if (std::filesystem::exists(programFolder + "System.ini", ec)) {
    try {
      Config ini(programFolder + "System.ini");
      mail = ini.readString("System", "MailBoxDll");
      engine = ini.readString("System", "EngineDll");
    } catch (const ConfigError&) {
      // Unreadable settings: both stay unbound, as with a missing file.
    }
  }
  bind(programFolder, mail, engine, prompt);
}

void Libraries::bind(const std::string& programFolder, const std::string& mailBoxDll, const std::string& engineDll,
                     Prompt& prompt) {
  // Releasing first closes the previous handles, so no pointer into an earlier library survives a
  // rebind.
  release();
  mailName_ = mailBoxDll;
  engineName_ = engineDll;
  mail_ = load(programFolder, mailBoxDll, mailError_);
  sendMail_ = resolve<SendMailFn>(mail_, "SendMail");
  receiveMail_ = resolve<ReceiveMailFn>(mail_, "ReceiveMail");
  mailSetOption_ = resolve<MailSetOptionFn>(mail_, "MailSetOption");
  mailLastError_ = resolve<LastErrorFn>(mail_, "MailLastError");

  engine_ = load(programFolder, engineDll, engineError_);
  streamToDB_ = resolve<StreamToDBFn>(engine_, "StreamToDB");
  // Only a missing StreamToDB is shown to the user here; other missing exports stay silent until
  // they are called.
  if (!streamToDB_) prompt.message(MsgKind::Information, "Cannot find StreamToDB (Wrong DLL)");
  dbToStream_ = resolve<DBToStreamFn>(engine_, "DBToStream");
  plMailToDB_ = resolve<PLMailToDBFn>(engine_, "PLMailToDB");
  getTempFileName_ = resolve<GetTempFileNameFn>(engine_, "GetTempFileName");
  plMailToDBOnce_ = resolve<LoadOnceFn>(engine_, "PLMailToDBOnce");
  streamToDBOnce_ = resolve<LoadOnceFn>(engine_, "StreamToDBOnce");
  engineLastError_ = resolve<LastErrorFn>(engine_, "EngineLastError");
  loadManyOnce_ = resolve<LoadManyFn>(engine_, "LoadManyOnce");
  engineLoadError_ = resolve<LoadErrorFn>(engine_, "EngineLoadError");
  setDataFolders_ = resolve<SetDataFoldersFn>(engine_, "SetDataFolders");

  handOver(mail_, programFolder);
  handOver(engine_, programFolder);
}

void Libraries::release() {
  sendMail_ = nullptr;
  receiveMail_ = nullptr;
  mailSetOption_ = nullptr;
  mailLastError_ = nullptr;
  dbToStream_ = nullptr;
  streamToDB_ = nullptr;
  plMailToDB_ = nullptr;
  getTempFileName_ = nullptr;
  plMailToDBOnce_ = streamToDBOnce_ = nullptr;
  engineLastError_ = nullptr;
  loadManyOnce_ = nullptr;
  engineLoadError_ = nullptr;
  setDataFolders_ = nullptr;
  // The pointers are cleared before dlclose because they point into the libraries' code, which
  // dlclose may unmap.
  if (mail_) dlclose(mail_);
  if (engine_) dlclose(engine_);
  mail_ = engine_ = nullptr;
}

// Example: with engineName_ "libeng.so" and an empty engineError_, the message is "DBToStream is
// not available: the engine library 'libeng.so' does not export it".
void Libraries::unbound(const char* exportName, bool mail) const {
  const std::string& name = mail ? mailName_ : engineName_;
  const std::string& why = mail ? mailError_ : engineError_;
  std::string msg = std::string(exportName) + " is not available: the " + (mail ? "mail" : "engine") +
                    " library " + (name.empty() ? "(not named in System.ini)" : "'" + name + "'");
  msg += why.empty() ? " does not export it" : " could not be loaded (" + why + ")";
  throw LibraryError(msg);
}

std::int32_t Libraries::SendMail(const std::string& dataFolder, const std::string& tableFile,
                                 const std::string& smtpServer, const std::string& hostName) const {
  if (!sendMail_) unbound("SendMail", true);
  return sendMail_(dataFolder.c_str(), tableFile.c_str(), smtpServer.c_str(), hostName.c_str());
}

std::int32_t Libraries::ReceiveMail(const std::string& dataFolder, const std::string& tableFile,
                                    const std::string& attachFolder, const std::string& host,
                                    const std::string& account, const std::string& password) const {
  if (!receiveMail_) unbound("ReceiveMail", true);
  return receiveMail_(dataFolder.c_str(), tableFile.c_str(), attachFolder.c_str(), host.c_str(), account.c_str(),
                      password.c_str());
}

std::string Libraries::mailLastError() const {
  // A missing export and a null reply both give "".
  const char* why = mailLastError_ ? mailLastError_() : nullptr;
  return why ? std::string(why) : std::string();
}

void Libraries::setMailOption(const std::string& name, const std::string& value) const {
  if (mailSetOption_) mailSetOption_(name.c_str(), value.c_str());
}

std::int32_t Libraries::DBToStream(const std::string& outputPath, const std::string& fromNo, const std::string& toNo,
                                   const std::string& settingsPath) const {
  if (!dbToStream_) unbound("DBToStream", false);
  return dbToStream_(outputPath.c_str(), fromNo.c_str(), toNo.c_str(), settingsPath.c_str());
}

std::int32_t Libraries::StreamToDB(const std::string& path, const std::string& settingsPath) const {
  if (!streamToDB_) unbound("StreamToDB", false);
  return streamToDB_(path.c_str(), settingsPath.c_str());
}

std::int32_t Libraries::PLMailToDB(const std::string& path, const std::string& settingsPath) const {
  if (!plMailToDB_) unbound("PLMailToDB", false);
  return plMailToDB_(path.c_str(), settingsPath.c_str());
}

std::string Libraries::engineLastError() const {
  const char* why = engineLastError_ ? engineLastError_() : nullptr;
  return why ? std::string(why) : std::string();
}

std::string Libraries::GetTempFileName(const std::string& folder, const std::string& prefix,
                                       const std::string& extension) const {
  if (!getTempFileName_) unbound("GetTempFileName", false);
  const char* p = getTempFileName_(folder.c_str(), prefix.c_str(), extension.c_str());
  return p ? std::string(p) : std::string();
}

void Libraries::handFolders(const std::string& dataDir, const std::string& convertDir) const {
  if (setDataFolders_) setDataFolders_(dataDir.c_str(), convertDir.c_str());
}

void Libraries::handFolders(const TdmParceLink& dm) const {
  std::string convert = dm.systemValues.value("DBConvert");
  // Only a set DBConvert is resolved against the program folder and given a trailing slash; an
  // empty value is passed on as "".
  if (!convert.empty()) convert = folderWithSlash(dm.ProgramFolder, "DBConvert", convert);
  handFolders(dm.DataDir, convert);
}

Libraries::LoadResult Libraries::loadOnce(bool isNew, const std::string& path, const std::string& settingsPath,
                                          const std::string& key, const std::optional<std::string>& bound) const {
  // Only the group export carries the binding to the engine.
  if (bound && !isNew && loadManyOnce_)
    if (auto r = loadMany({{isNew, path, settingsPath, key, bound}}).front()) return *r;
  // Reached when the group load was not used or left this load untried (nullopt), so the load is
  // done one at a time.
  auto why = [this] { return engineLastError(); };
  // The export is chosen by isNew. Without it, the plain call has no per-key guard, so a repeated
  // key loads again.
  LoadOnceFn keyed = isNew ? plMailToDBOnce_ : streamToDBOnce_;
  if (!keyed) {
    std::int32_t r = isNew ? PLMailToDB(path, settingsPath) : StreamToDB(path, settingsPath);
    return r ? LoadResult{Load::Loaded, {}} : LoadResult{Load::Refused, why()};
  }
  // 1 and 2 are successes and 0 is a refusal; any other code counts as Broken.
  switch (keyed(path.c_str(), settingsPath.c_str(), key.c_str())) {
    case 1: return {Load::Loaded, {}};
    case 2: return {Load::LoadedBefore, {}};
    case 0: return {Load::Refused, why()};
    default: return {Load::Broken, why()};
  }
}

std::vector<std::optional<Libraries::LoadResult>> Libraries::loadMany(const std::vector<KeyedLoad>& loads) const {
  // Every entry starts as nullopt, and is returned that way when the engine lacks the export or
  // there is nothing to load.
  std::vector<std::optional<LoadResult>> out(loads.size());
  if (!loadManyOnce_ || loads.empty()) return out;
  std::vector<ParcelinkKeyedLoad> group;
  for (const auto& l : loads)
    group.push_back({l.path.c_str(), l.settingsPath.c_str(), l.key.c_str(), l.isNew ? 0 : 1,
                     l.bound ? l.bound->c_str() : nullptr});
  // Prefilled with PARCELINK_NOT_TRIED so that entries the engine never reaches fall to the
  // default case and stay nullopt. The c_str pointers in group stay valid because loads outlives
  // the call.
  std::vector<std::int32_t> results(loads.size(), PARCELINK_NOT_TRIED);
  loadManyOnce_(std::int32_t(group.size()), group.data(), results.data());
  for (size_t i = 0; i < loads.size(); ++i) {
    // The engine's reason is asked for by the load's position i in the group, not by its key.
    auto why = [&] { return std::string(engineLoadError_ ? engineLoadError_(std::int32_t(i)) : ""); };
    switch (results[i]) {
      case 1: out[i] = LoadResult{Load::Loaded, {}}; break;
      case 2: out[i] = LoadResult{Load::LoadedBefore, {}}; break;
      case 0: out[i] = LoadResult{Load::Refused, why()}; break;
      case -1: out[i] = LoadResult{Load::Broken, why()}; break;
      default: break;  // not tried
    }
  }
  return out;
}

}  // namespace data
