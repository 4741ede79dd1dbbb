// Placeholder until the forum commands land; their owner replaces this file.
#include "core/commands/registry.hpp"

namespace core {
[[gnu::weak]] void register_forum_commands(CommandRegistry&) {}
}  // namespace core
