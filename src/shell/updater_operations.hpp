#pragma once
// The page's updater operations (only src/shell includes this).
#include <memory>
#include <string>

#include "shell/host.hpp"
#include "update/updater.hpp"

namespace shell {

class GtkApp;

// The self-updater of the context's `updater` settings.
std::shared_ptr<update::Updater> make_updater(const Context& context);
// shell:updater.* (op without the "shell:" prefix).
void handle_updater_operation(GtkApp& app, const std::string& op, const Json& args, const CallPtr& call);

}  // namespace shell
