#include "support/Installed.h"

#include "data/Installation.h"

namespace testsupport {

Installed::Installed() { data::makeInstallation(dir_.path()); }

data::TdmParceLink& Installed::dm() {
  if (!dm_) {
    dm_ = std::make_unique<data::TdmParceLink>(prompt);
    dm_->create(folder());
  }
  return *dm_;
}

}  // namespace testsupport
