// A conversion between its pack step and the commit of its log rows and mark,
// kept in the data folder so that a run after a kill finishes it instead of
// converting the document a second time.
#pragma once

#include <optional>
#include <string>

namespace settings {

struct Conversion {
  std::string headerTable;  // "CQuo.DAT" or "COrd.DAT"
  std::string number, type, mode;
  std::string file;            // the exchange file
  std::string pack, unpack;    // settings names, as logged
  std::string settingsFolder;  // DBConvert, with its slash
  std::string packStamp;       // LOGNOTE of the pack step

  // The engine records this with the target files.
  std::string key() const;
  bool sameRequest(const std::string& table, const std::string& no, const std::string& t,
                   const std::string& m) const {
    return headerTable == table && number == no && type == t && mode == m;
  }
};

// The file "Convert.pending" in the data folder, one key in it. Each change
// is one atomic write (or the file's removal).
class PendingConvert {
 public:
  explicit PendingConvert(const std::string& dataDir);

  // Before the pack step: the exchange file that step writes.
  void reserve(const std::string& file);
  // After it: everything the unpack step and the commit need.
  void packed(const Conversion& c);
  void clear();

  // What a killed run left: a reserved file (nothing of it counts yet) or a
  // packed conversion.
  struct Left {
    std::string reservedFile;
    std::optional<Conversion> packed;
  };
  std::optional<Left> left() const;

 private:
  std::string file_;
};

// Whether `value` can go into the record: no tab and no line break.
bool recordable(const std::string& value);

}  // namespace settings
