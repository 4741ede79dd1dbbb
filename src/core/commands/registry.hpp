#pragma once
// Each subsystem adds its commands; build_command_registry calls them in table order.
#include "core/dispatcher.hpp"

namespace core {

void register_app_commands(CommandRegistry& registry);
void register_session_commands(CommandRegistry& registry);
void register_game_commands(CommandRegistry& registry);
void register_feedback_commands(CommandRegistry& registry);
void register_community_commands(CommandRegistry& registry);  // notifications, polls, news, roadmap
void register_forum_commands(CommandRegistry& registry);

// The page's commands in the documented registration order; an error names a command that
// is registered twice, is not in the table, or is in the table but registered by nobody.
common::Result<CommandRegistry, std::string> build_command_registry();
// The same check and order for commands registered elsewhere.
common::Result<CommandRegistry, std::string> order_commands(const CommandRegistry& all);

}  // namespace core
