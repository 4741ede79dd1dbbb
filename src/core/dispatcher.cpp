#include "core/dispatcher.hpp"

#include <exception>

#include "core/app_state.hpp"

namespace core {

namespace {

// Every registered name is 8 to 30 bytes long.
constexpr std::size_t kMinNameLength = 8;
constexpr std::size_t kMaxNameLength = 30;

void answer(shell::Call& call, CommandResult result) {
    if (result) call.resolve(result.value());
    else call.reject(result.error());
}

void run_handler(const Command& command, AppState& state, const std::string& name, const Json& args,
                 const shell::CallPtr& call) {
    Args reader(name, args, call);
    try {
        answer(*call, command.handler(state, reader));
    } catch (const std::exception& e) {
        // Nothing may escape a handler: it would end the process from a worker thread.
        call->reject(e.what());
    }
}

}  // namespace

void CommandRegistry::insert(Command command) {
    auto [it, inserted] = index_.emplace(command.name, commands_.size());
    if (inserted) commands_.push_back(std::move(command));
    else repeated_.push_back(command.name);
}

const Command* CommandRegistry::find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &commands_[it->second];
}

bool dispatch(const CommandRegistry& registry, AppState& state, const std::string& name, const Json& args,
              shell::CallPtr call) {
    if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return false;
    const Command* command = registry.find(name);
    if (!command) return false;
    if (command->synchronous) {
        run_handler(*command, state, name, args, call);
        return true;
    }
    // The registry outlives every call, so the task may keep a reference to the entry.
    try {
        state.tasks->spawn([command, &state, name, args, call](std::stop_token) {
            run_handler(*command, state, name, args, call);
        });
    } catch (const std::exception& e) {
        // No thread for the handler (e.g. out of threads): this call fails, the process goes on.
        call->reject(std::string(common::kTaskNotStarted) + e.what());
    }
    return true;
}

shell::Dispatcher make_dispatcher(std::shared_ptr<const CommandRegistry> registry, std::shared_ptr<AppState> state) {
    return [registry = std::move(registry), state = std::move(state)](const std::string& name, const Json& args,
                                                                      shell::CallPtr call) {
        return dispatch(*registry, *state, name, args, std::move(call));
    };
}

}  // namespace core
