// parcelink-cli commands of the trade subsystem.
#include "cli/Cli.h"

namespace cli {

std::vector<Command> tradeCommands() { return {}; }

}  // namespace cli
