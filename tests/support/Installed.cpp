/*
 * Lays out the installation in the temporary folder during construction, copying the built
 * programs in only when withPrograms is set. dm() starts the data module on its first call and
 * returns that same module afterwards.
 */
#include "support/Installed.h"

#include "data/Installation.h"

namespace testsupport {

Installed::Installed() : Installed(Options{}) {}

Installed::Installed(const Options& options) {
  data::InstallOptions install;
  install.type = options.type;
  install.ownKey = options.ownKey;
  if (options.withPrograms) install.programsFrom = PARCELINK_BIN_DIR;
  data::makeInstallation(dir_.path(), install);
}

data::TdmParceLink& Installed::dm() {
  if (!dm_) {
    dm_ = std::make_unique<data::TdmParceLink>(prompt);
    dm_->create(folder());
  }
  return *dm_;
}

}  // namespace testsupport
