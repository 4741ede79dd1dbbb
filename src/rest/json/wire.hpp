#pragma once
// Enumerations travel as upper-case wire names. An enumeration opts in by declaring, next to it,
//   constexpr std::array<std::string_view, N> wire_names(E) { return {...}; }  // in variant order
// which argument-dependent lookup finds.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace rest {

template <class E>
concept WireEnum = std::is_enum_v<E> && requires(E e) { wire_names(e); };

template <WireEnum E>
constexpr auto wire_names_of() { return wire_names(E{}); }

template <WireEnum E>
constexpr std::string_view to_wire(E value) {
    constexpr auto names = wire_names_of<E>();
    auto i = static_cast<std::size_t>(value);
    return i < names.size() ? names[i] : std::string_view{};
}

template <WireEnum E>
constexpr std::optional<E> from_wire(std::string_view name) {
    constexpr auto names = wire_names_of<E>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<E>(i);
    }
    return std::nullopt;
}

// "one of `A`, `B`, `C`" (or "`A` or `B`" for two names), what follows "expected ".
inline std::string expected_wire_names(std::span<const std::string_view> names) {
    std::string out;
    if (names.size() == 1) {
        out = "`" + std::string(names[0]) + "`";
    } else if (names.size() == 2) {
        out = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    } else {
        out = "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i) out += ", ";
            out += "`" + std::string(names[i]) + "`";
        }
    }
    return out;
}

template <WireEnum E>
std::string expected_wire_names() {
    static constexpr auto names = wire_names_of<E>();
    return expected_wire_names(std::span<const std::string_view>(names));
}

inline std::string unknown_wire_name_message(std::string_view received, std::span<const std::string_view> names) {
    return "unknown variant `" + std::string(received) + "`, expected " + expected_wire_names(names);
}

template <WireEnum E>
std::string unknown_wire_name_message(std::string_view received) {
    return "unknown variant `" + std::string(received) + "`, expected " + expected_wire_names<E>();
}

}  // namespace rest
