// parcelink-cli commands of the master subsystem.
#include "cli/Cli.h"

namespace cli {

std::vector<Command> masterCommands() { return {}; }

}  // namespace cli
