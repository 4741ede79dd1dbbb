/*
 * Turns a command's JSON arguments into typed values or an error text. The read_* functions judge
 * one value and give only the reason; the Args methods look up the key and wrap that reason with
 * the key and the command name. Nothing is coerced: a string of digits is not an integer, and
 * neither is 1.0.
 */
#include "core/args.hpp"

#include <limits>

namespace core {

namespace {

// `what` names the expected type in the messages. max must not be negative, because the unsigned
// branch casts it to uint64_t; that branch needs no test against min as long as min is not
// positive.
common::Result<int64_t, std::string> read_integer(const Json& value, int64_t min, int64_t max,
                                                   const char* what) {
    // get<int64_t>() would truncate fractions and wrap big numbers; check kind and range first.
    if (value.is_number_unsigned()) {
        // This branch must come first: is_number_integer() is also true for unsigned values, and
        // reading 9223372036854775808 as int64_t would make it negative before the range test.
        auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(max))
            return common::err(std::string("integer ") + std::to_string(u) + " out of range for " + what);
        return static_cast<int64_t>(u);
    }
    if (value.is_number_integer()) {
        auto i = value.get<int64_t>();
        if (i < min || i > max)
            return common::err(std::string("integer ") + std::to_string(i) + " out of range for " + what);
        return i;
    }
    // Floats end here as well, so 1.0 is refused even though its value is whole.
    return common::err(std::string("expected ") + what + ", found " + Args::kind_of(value));
}

}  // namespace

common::Result<int64_t, std::string> read_int64(const Json& value) {
    return read_integer(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                        "a 64-bit integer");
}

common::Result<int32_t, std::string> read_int32(const Json& value) {
    auto read = read_integer(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                             "a 32-bit integer");
    if (!read) return common::err(std::move(read).error());
    // Loses nothing, since read_integer has already refused values outside the 32-bit range, such
    // as 2147483648.
    return static_cast<int32_t>(*read);
}

common::Result<std::string, std::string> read_string(const Json& value) {
    if (!value.is_string()) return common::err("expected a string, found " + Args::kind_of(value));
    return value.get<std::string>();
}

common::Result<bool, std::string> read_bool(const Json& value) {
    if (!value.is_boolean()) return common::err("expected a boolean, found " + Args::kind_of(value));
    return value.get<bool>();
}

Args::Args(std::string command, Json args, shell::CallPtr call)
    : command_(std::move(command)), args_(std::move(args)), call_(std::move(call)) {}

// Arguments that are not an object act as if every key were absent. The pointer refers into args_
// and must not outlive this object.
const Json* Args::find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(std::string(key));
    return it == args_.end() ? nullptr : &*it;
}

ArgError Args::invalid(std::string_view key, const std::string& reason) const {
    return ArgError{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason};
}

// The command is named twice, once by invalid() and once in the reason: "invalid args `path` for
// command `x`: command x missing required key path".
ArgError Args::missing(std::string_view key) const {
    return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

std::string kind_of_value(const Json& value) { return Args::kind_of(value); }

std::string Args::kind_of(const Json& value) {
    // Floats are tested first because is_number() is true for them too.
    if (value.is_number_float()) return "a number with a fraction or exponent";
    if (value.is_number()) return "an integer";
    std::string name = value.type_name();
    return (name == "array" || name == "object" ? "an " : "a ") + name;
}

ArgResult<std::shared_ptr<shell::Channel>> Args::channel(std::string_view key) const {
    const Json* value = find(key);
    if (!value || value->is_null()) return missing(key);
    // A null call and a reference the call does not resolve both end in the same error, so a
    // successful result never holds a null pointer.
    std::shared_ptr<shell::Channel> channel = call_ ? call_->channel(*value) : nullptr;
    if (!channel) return invalid(key, "not a channel reference of this call");
    return channel;
}

}  // namespace core
