// parcelink-cli commands of the mail subsystem.
#include "cli/Cli.h"

namespace cli {

std::vector<Command> mailCommands() { return {}; }

}  // namespace cli
