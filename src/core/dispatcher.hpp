#pragma once
// The command table and the one entry point for the page's calls: an exact name lookup,
// then the handler on a thread of its own (only synchronous commands answer at once).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "core/args.hpp"
#include "shell/call.hpp"

namespace core {

struct AppState;

// Success: the JSON answer (null for none). Failure: the one message the page shows.
using CommandResult = common::Result<Json, std::string>;
using CommandHandler = std::function<CommandResult(AppState&, Args&)>;

struct Command {
    std::string name;
    CommandHandler handler;
    bool synchronous = false;  // answered on the calling thread, before dispatch returns
};

class CommandRegistry {
public:
    // A name that is already there keeps its first entry and is listed in repeated().
    void insert(Command command);
    const std::vector<std::string>& repeated() const { return repeated_; }
    const Command* find(std::string_view name) const;
    // In registration order.
    const std::vector<Command>& commands() const { return commands_; }

private:
    std::vector<Command> commands_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::string> repeated_;
};

// Returns false for a name that is not registered (the shell answers "not found").
bool dispatch(const CommandRegistry& registry, AppState& state, const std::string& name,
              const Json& args, shell::CallPtr call);

// The function the start-up registers with the shell. Both must outlive the shell's calls.
shell::Dispatcher make_dispatcher(std::shared_ptr<const CommandRegistry> registry,
                                  std::shared_ptr<AppState> state);

}  // namespace core
