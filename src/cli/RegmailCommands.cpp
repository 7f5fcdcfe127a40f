// parcelink-cli commands of the regmail subsystem.
#include "cli/Cli.h"

namespace cli {

std::vector<Command> regmailCommands() { return {}; }

}  // namespace cli
