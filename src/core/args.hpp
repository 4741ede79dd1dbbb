#pragma once
// Typed readers for a command's JSON arguments. A failed read gives the shell's
// invalid-argument message naming key and command; handlers return it as it is:
//     KESTRUM_TRY_ASSIGN(id, args.int64("gameId"));
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "rest/json/wire_value.hpp"
#include "shell/call.hpp"

namespace core {

using Json = nlohmann::ordered_json;

// Converts into any Result, so a handler can return it unchanged.
using ArgError = common::Err<std::string>;
template <class T>
using ArgResult = common::Result<T, ArgError>;

// Reads one present, non-null value; the error is the reason only (no key, no command).
template <class T>
using ValueReader = std::function<common::Result<T, std::string>(const Json&)>;

common::Result<int64_t, std::string> read_int64(const Json& value);
common::Result<int32_t, std::string> read_int32(const Json& value);
common::Result<std::string, std::string> read_string(const Json& value);
common::Result<bool, std::string> read_bool(const Json& value);
// "a string", "an integer", "a number with a fraction or exponent", ...
std::string kind_of_value(const Json& value);

// A wire-name enumeration: `parse` maps an exact wire name to its value, nullopt otherwise;
// `names` are the accepted names, listed when a name is unknown. Like the REST enumerations
// it takes the name as a string or as {"NAME": null}.
template <class T>
ValueReader<T> wire_name_reader(std::function<std::optional<T>(std::string_view)> parse,
                                std::vector<std::string_view> names) {
    return [parse = std::move(parse), names = std::move(names)](const Json& value) -> common::Result<T, std::string> {
        const std::string* name = nullptr;
        if (value.is_string()) {
            name = &value.get_ref<const std::string&>();
        } else if (value.is_object()) {
            if (value.size() != 1) return common::err("invalid value: map, expected map with a single key");
            if (!value.begin().value().is_null())
                return common::err("invalid type: " + kind_of_value(value.begin().value()) + ", expected unit");
            name = &value.begin().key();
        } else {
            return common::err("invalid type: " + kind_of_value(value) + ", expected string or map");
        }
        if (auto parsed = parse(*name)) return *parsed;
        return common::err(rest::unknown_wire_name_message(*name, names));
    };
}

class Args {
public:
    Args(std::string command, Json args, shell::CallPtr call);

    const std::string& command() const { return command_; }
    const Json& json() const { return args_; }

    ArgResult<int64_t> int64(std::string_view key) const { return required<int64_t>(key, read_int64); }
    ArgResult<int32_t> int32(std::string_view key) const { return required<int32_t>(key, read_int32); }
    ArgResult<std::string> string(std::string_view key) const { return required<std::string>(key, read_string); }
    ArgResult<bool> boolean(std::string_view key) const { return required<bool>(key, read_bool); }

    ArgResult<std::optional<int64_t>> opt_int64(std::string_view key) const { return optional<int64_t>(key, read_int64); }
    ArgResult<std::optional<std::string>> opt_string(std::string_view key) const { return optional<std::string>(key, read_string); }

    ArgResult<std::vector<std::string>> string_list(std::string_view key) const { return list<std::string>(key, read_string); }

    template <class T>
    ArgResult<T> wire_name(std::string_view key, std::function<std::optional<T>(std::string_view)> parse,
                           std::vector<std::string_view> names) const {
        return required<T>(key, wire_name_reader<T>(std::move(parse), std::move(names)));
    }
    template <class T>
    ArgResult<std::vector<T>> wire_name_list(std::string_view key, std::function<std::optional<T>(std::string_view)> parse,
                                             std::vector<std::string_view> names) const {
        return list<T>(key, wire_name_reader<T>(std::move(parse), std::move(names)));
    }
    // A REST enumeration; an unknown name's message lists its wire names.
    template <rest::WireEnum E>
    ArgResult<E> wire_name(std::string_view key) const {
        return required<E>(key, [](const Json& value) { return rest::json::enum_from_value<E>(value); });
    }
    template <rest::WireEnum E>
    ArgResult<std::vector<E>> wire_name_list(std::string_view key) const {
        return list<E>(key, [](const Json& value) { return rest::json::enum_from_value<E>(value); });
    }

    // The per-call message channel the page passed under `key`.
    ArgResult<std::shared_ptr<shell::Channel>> channel(std::string_view key) const;

    // Generic forms: required (absent or null refused), optional (absent or null = none),
    // list (a JSON array, each element read by `element`).
    template <class T>
    ArgResult<T> required(std::string_view key, const ValueReader<T>& reader) const {
        const Json* value = find(key);
        if (!value || value->is_null()) return missing(key);
        auto read = reader(*value);
        if (!read) return invalid(key, read.error());
        return std::move(read).value();
    }
    template <class T>
    ArgResult<std::optional<T>> optional(std::string_view key, const ValueReader<T>& reader) const {
        const Json* value = find(key);
        if (!value || value->is_null()) return std::optional<T>();
        auto read = reader(*value);
        if (!read) return invalid(key, read.error());
        return std::optional<T>(std::move(read).value());
    }
    template <class T>
    ArgResult<std::vector<T>> list(std::string_view key, const ValueReader<T>& element) const {
        const Json* value = find(key);
        if (!value || value->is_null()) return missing(key);
        if (!value->is_array()) return invalid(key, "expected an array, found " + kind_of(*value));
        std::vector<T> out;
        out.reserve(value->size());
        for (std::size_t i = 0; i < value->size(); ++i) {
            auto read = element((*value)[i]);
            // The element's own reason, as the JSON reader words it (no position).
            if (!read) return invalid(key, read.error());
            out.push_back(std::move(read).value());
        }
        return out;
    }

    // "invalid args `key` for command `name`: reason"
    ArgError invalid(std::string_view key, const std::string& reason) const;
    // The reason "command name missing required key key".
    ArgError missing(std::string_view key) const;
    static std::string kind_of(const Json& value);

private:
    const Json* find(std::string_view key) const;

    std::string command_;
    Json args_;
    shell::CallPtr call_;
};

}  // namespace core
