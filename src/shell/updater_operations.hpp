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
enum class UpdaterStep { Check, Download, Install, DownloadAndInstall };
// One shell:updater.* call (`cmd`): the step runs off the main loop and answers when it is done.
void run_updater(GtkApp& app, UpdaterStep step, const std::string& cmd, const Json& args, const CallPtr& call);

}  // namespace shell
