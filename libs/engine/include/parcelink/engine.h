// The Parcelink engine library (libparcelink-engine.so): turns a trade
// document into an exchange file and loads exchange files into the tables.
//
// Every argument is a zero-terminated UTF-8 string; a null pointer reads as
// "". No call throws or prints; every failure returns 0 (or "" for
// GetTempFileName) and leaves the tables as they were. The formats and the
// settings keys are described in Exchange/exchange-format.html of an
// installation.
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define PARCELINK_ENGINE_API __attribute__((visibility("default")))
#else
#define PARCELINK_ENGINE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The program folder (with a trailing "/") whose System.ini names the
// database folder. Without this call the folder of the running executable is
// used. Returns 1 when the folder exists, else 0 (and the folder is not set).
PARCELINK_ENGINE_API int32_t SetProgramFolder(const char* folder);

// Full path of a new, empty file in `folder`: `prefix`, 12 characters, then
// `extension` (so a 3-character prefix and ".dss" give a 19-character name).
// The file is created, so no two calls return the same name. The pointer stays
// valid until the next call on the same thread; "" when no file can be made.
PARCELINK_ENGINE_API const char* GetTempFileName(const char* folder, const char* prefix, const char* extension);

// Writes the document whose I_NO is `fromNo` (`toNo` must be "" or the same
// number) from the tables named by the pack settings file to `outputPath`,
// in the format of its extension (.xml or .dss). The file is replaced whole or
// not at all. Returns 1 when written, 0 otherwise.
PARCELINK_ENGINE_API int32_t DBToStream(const char* outputPath, const char* fromNo, const char* toNo,
                                        const char* settingsPath);

// Loads a partner's reply into the own document whose I_NO the file names in
// its U_NO (partner values into the U_ fields, lines matched on the partner's
// U_NUM = own I_NUM, other lines appended), or, when the unpack settings name
// a dBase or Paradox target, writes the document there in the settings' mode.
// One transaction: returns 1 when loaded, 0 with nothing changed otherwise.
// Given the convert settings folder (DBConvert) alone, it refuses: a convert
// whose settings were not found must not load into the database.
PARCELINK_ENGINE_API int32_t StreamToDB(const char* path, const char* settingsPath);

// Loads a partner's new document with the sides exchanged into the tables the
// unpack settings name. Its number is drawn from GetI_No.DAT (and is that
// table's last row when the call returns 1), its line numbers from
// GetI_Num.DAT. One transaction: 0 leaves every table as it was.
PARCELINK_ENGINE_API int32_t PLMailToDB(const char* path, const char* settingsPath);

// The database folder and the convert settings folder (DBConvert) the host
// loaded at start, with their trailing "/". From this call on the engine uses
// them and never reads System.ini for them again; without it, it reads them
// once from the program folder's System.ini. Returns 1 when `dataFolder` is
// an existing folder, else 0 (and nothing is set).
PARCELINK_ENGINE_API int32_t SetDataFolders(const char* dataFolder, const char* convertFolder);

// PLMailToDB and StreamToDB exactly once per `key` (the host's name for the
// received mail, such as its in-box row and file): the key is recorded in
// InBoxLoad.DAT in the same transaction as the load, so a load that a crash
// or a failure after it left unfinished for the host is never repeated.
// Results:
//    1  loaded now;
//    2  loaded before under this key: nothing changed (the file is not read);
//    0  the file is refused for its content or its settings: nothing changed;
//   -1  the installation cannot be used (a table file missing, locked,
//       damaged, read-only or holding another table, a full disk): nothing
//       changed; EngineLastError() says which file and why.
// An empty key loads without the ledger, with the same results.
// StreamToDBOnce with unpack settings that name a dBase or Paradox target
// converts instead, and keeps the key in that target's folder (the journal
// .parcelink-convert), committed together with the target files.
PARCELINK_ENGINE_API int32_t PLMailToDBOnce(const char* path, const char* settingsPath, const char* key);
PARCELINK_ENGINE_API int32_t StreamToDBOnce(const char* path, const char* settingsPath, const char* key);

// Several keyed loads in one transaction: each as PLMailToDBOnce (`reply` 0)
// or StreamToDBOnce (`reply` 1) would do it, but the tables are synced to
// disk once for all of them. `results[i]` is the single call's result for
// load i, or PARCELINK_NOT_TRIED for a load after one that gave -1 and for
// loads beyond as many table files as one transaction can hold: call again
// with those. Loads before a -1 are kept; a refused one (0) changes nothing
// and does not hold the others back. Returns how many were tried (0 for bad
// arguments). EngineLoadError(i) says why load i gave 0 or -1.
// `boundNo`, for a reply: NULL, or the own document number the host tied the
// mail to by its sender; the reply is then refused (0) when its file names
// another document or carries other codes (I_CODE, U_CODE) than that
// document's. A reply never changes the header's codes and addresses, and
// lines it adds carry the partner's values in the U_ fields only.
typedef struct ParcelinkKeyedLoad {
  const char* path;
  const char* settingsPath;
  const char* key;
  int32_t reply;
  const char* boundNo;
} ParcelinkKeyedLoad;
#define PARCELINK_NOT_TRIED 3
PARCELINK_ENGINE_API int32_t LoadManyOnce(int32_t count, const ParcelinkKeyedLoad* loads, int32_t* results);
// Why load `index` of the last LoadManyOnce on this thread gave 0 or -1 ("" otherwise).
PARCELINK_ENGINE_API const char* EngineLoadError(int32_t index);

// Why the last call on this thread did not succeed ("" after a success). The
// pointer stays valid until the next call on the same thread.
PARCELINK_ENGINE_API const char* EngineLastError(void);

#ifdef __cplusplus
}
#endif
