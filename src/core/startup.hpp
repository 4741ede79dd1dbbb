#pragma once
// The process entry's work: base URL, service client, local storage, the shell's assembly,
// the application context (on a thread with an 8 MiB stack) and the event loop.
#include <optional>
#include <string>
#include <string_view>

#include "shell/assets.hpp"
#include "shell/host.hpp"

namespace core {

inline constexpr int kExitAbort = 101;

// API_BASE_URL's value, unchanged, when it is set and valid UTF-8; else the built-in default.
std::string select_base_url(const char* env_value);

// Runs `work` on a thread of its own with `stack_bytes` of stack and waits for it. False
// when the thread could not be started.
bool run_on_sized_thread(std::size_t stack_bytes, void (*work)(void*), void* data);

// The whole start-up and then the shell's event loop; gives the process's exit code.
int run(shell::Builder& builder, shell::AssetTable assets);

}  // namespace core
