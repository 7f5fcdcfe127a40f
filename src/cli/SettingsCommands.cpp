// parcelink-cli commands of the settings subsystem.
#include "cli/Cli.h"

namespace cli {

std::vector<Command> settingsCommands() { return {}; }

}  // namespace cli
