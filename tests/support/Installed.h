// A fresh installation in a temporary folder, made by the same setup code
// users run, with a data module started on it.
#pragma once

#include <memory>

#include "data/Prompt.h"
#include "data/TdmParceLink.h"
#include "support/TempDir.h"

namespace testsupport {

class Installed {
 public:
  struct Options {
    bool withPrograms = false;  // copy the built programs and libraries in
    std::string type = "Parcel";
    // Most tests do not sign; making a key costs a second or two each.
    bool ownKey = false;
  };
  Installed();
  explicit Installed(const Options& options);
  const TempDir& dir() const { return dir_; }
  std::string folder() const { return dir_.prefix(); }
  // Starts a data module on the installation (once); asserts nothing.
  data::TdmParceLink& dm();
  data::ScriptedPrompt prompt;

 private:
  TempDir dir_;
  std::unique_ptr<data::TdmParceLink> dm_;
};

}  // namespace testsupport
