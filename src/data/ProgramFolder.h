// Where the programs are, and which installation they work on.
#pragma once

#include <string>

namespace data {

// The folder of the running executable, with a trailing "/".
std::string executableFolder();

// The installation the programs work on, with a trailing "/": the
// executable's folder when it is one (it holds System.ini, as one made from a
// source build does); else the folder PARCELINK_FOLDER names (the launchers
// of an installation made from the package set it); else the user's own,
// userInstallation().
std::string installationFolder();

// $HOME/Parcelink/, made on the window program's first start.
std::string userInstallation();

// Where the package keeps the two libraries, relative to the folder of its
// programs, with a trailing "/" ("" when this build was not made for one).
std::string packagedLibraryFolder();

}  // namespace data
