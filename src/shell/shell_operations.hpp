#pragma once
// The page's shell operations (only src/shell includes this).
#include <string>

#include "shell/host.hpp"

namespace shell {

class GtkApp;
class MainWindow;

// Shell operations of the page (shell:…); the permission check has passed.
void handle_shell_operation(GtkApp& app, MainWindow& window, const std::string& cmd,
                            const Json& args, const CallPtr& call);

}  // namespace shell
