#pragma once
// The page's shell operations (only src/shell includes this).
#include <string>
#include <vector>

#include "shell/host.hpp"

namespace shell {

class GtkApp;
class MainWindow;

// Every shell:… operation the page may call, in table order.
std::vector<std::string> shell_operation_names();

// A shell:… call of the main window's page on the app's origin: one of the table's operations,
// or refused ("<cmd> not allowed"; "<cmd> not available" when the start did not enable its part).
void handle_shell_operation(GtkApp& app, MainWindow& window, const std::string& cmd,
                            const Json& args, const CallPtr& call);

}  // namespace shell
