// Placeholder until the feedback commands land; their owner replaces this file.
#include "core/commands/registry.hpp"

namespace core {
[[gnu::weak]] void register_feedback_commands(CommandRegistry&) {}
}  // namespace core
