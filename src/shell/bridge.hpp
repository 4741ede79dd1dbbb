#pragma once
// The page's command bridge (only src/shell includes this).
#include <webkit2/webkit2.h>

#include "shell/host.hpp"

namespace shell {

class MainWindow;

// The page's call, answered through the ref'd script-message reply.
CallPtr make_page_call(MainWindow& window, WebKitScriptMessageReply* reply, JSCContext* context,
                       const Json& args);

}  // namespace shell
