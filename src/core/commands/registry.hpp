#pragma once
// Each subsystem adds its commands; build_command_registry calls them in table order.
#include "core/dispatcher.hpp"

namespace core {

void register_app_commands(CommandRegistry& registry);
void register_session_commands(CommandRegistry& registry);
void register_game_commands(CommandRegistry& registry);
void register_feedback_commands(CommandRegistry& registry);  // feedback, notifications, polls, news, roadmap
void register_forum_commands(CommandRegistry& registry);

// All 45 commands in the documented registration order.
CommandRegistry build_command_registry();

}  // namespace core
