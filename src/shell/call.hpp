#pragma once
// What the core sees of one page call: an answer handle and the call's channels.
// The shell implements these; the core and its tests only use the interfaces.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace shell {

using Json = nlohmann::ordered_json;

// A per-call message channel created by the page. Messages sent after the call
// has been answered are dropped (the page ignores them anyway).
class Channel {
public:
    virtual ~Channel() = default;
    virtual void send(const Json& message) = 0;
};

// The answer handle of one call. Exactly one of resolve/reject takes effect;
// later answers are ignored. Safe to use from any thread; channel messages and
// the answer reach the page in the order they were sent.
class Call {
public:
    virtual ~Call() = default;
    virtual void resolve(const Json& value) = 0;
    virtual void reject(const std::string& message) = 0;
    // Resolves a channel reference from the arguments (the page's channel object);
    // nullopt when the value is not a channel of this call.
    virtual std::shared_ptr<Channel> channel(const Json& reference) = 0;
};

using CallPtr = std::shared_ptr<Call>;

// Registered by the core: returns false when the name is not one of its commands.
using Dispatcher = std::function<bool(const std::string& name, const Json& args, CallPtr call)>;

}  // namespace shell
