#pragma once
// The page's command table (registry.cpp): one row per command, its name, how it answers and the
// handler with the argument keys it reads, in order. The page's side of the same table is
// web/src/api/launcher.ts; tests/contracts/commands.json holds both sides' contract.
#include <string>
#include <vector>

#include "core/dispatcher.hpp"

namespace core {

// The rows in table order. A name that stands twice is an error of this build, reported at start-up
// rather than found by a page that waits for an answer.
common::Result<CommandRegistry, std::string> build_command_registry();
common::Result<CommandRegistry, std::string> registry_of(std::vector<Command> rows);

}  // namespace core
