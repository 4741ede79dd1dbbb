/*
 * Holds the shell's operation names against two references: lists written out here and the rows of
 * the bridge document. Both tests read the names through table(), whose set makes the order
 * irrelevant.
 */
#include "shell/shell_operations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

std::set<std::string> table() {
    auto names = shell::shell_operation_names();
    return {names.begin(), names.end()};
}

TEST(ShellOperations, TheTableGrantsThePagesOperationsOnly) {
    // The page's window actions, its queries, dialogs, opener, updater and restart.
    for (const char* op : {"shell:app.version", "shell:app.name", "shell:window.center", "shell:window.close",
                           "shell:window.hide", "shell:window.minimize", "shell:window.set_min_size",
                           "shell:window.set_size", "shell:window.set_skip_taskbar", "shell:window.start_dragging",
                           "shell:window.toggle_maximize", "shell:window.is_maximized", "shell:window.is_minimized",
                           "shell:window.inner_size", "shell:window.current_monitor", "shell:dialog.message",
                           "shell:dialog.open", "shell:opener.open_url", "shell:process.restart",
                           "shell:updater.check", "shell:updater.download", "shell:updater.install",
                           "shell:updater.download_and_install"})
        EXPECT_TRUE(table().contains(op)) << op;
    // Operations the page must not get. The two lists name examples, so a new operation in neither
    // of them passes here and shows up only in the comparison with the document.
    for (const char* op : {"shell:window.show", "shell:window.unminimize", "shell:window.maximize",
                           "shell:window.set_focus", "shell:window.set_position", "shell:window.destroy",
                           "shell:window.set_decorations", "shell:process.exit"})
        EXPECT_FALSE(table().contains(op)) << op;
    // The set drops repeated names, so its size falls below the list's as soon as one stands
    // twice.
    EXPECT_EQ(table().size(), shell::shell_operation_names().size()) << "an operation stands twice";
}

// The page's reference lists the operations the shell has, one row each.
TEST(ShellOperations, TheBridgeDocumentListsTheTable) {
    std::ifstream in(KESTRUM_BRIDGE_DOC);
    ASSERT_TRUE(in) << KESTRUM_BRIDGE_DOC;
    std::set<std::string> documented;
    // Only a line that starts with the name in its first cell counts: "| `shell:app.name` | ..."
    // yields shell:app.name, while a mention in running text is passed over. Digits and capitals
    // do not match.
    const std::regex row(R"(^\| `(shell:[a-z_.]+)` \|)");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, row)) documented.insert(m[1]);
    }
    // Equal in both directions: an undocumented operation fails as much as a documented one that
    // the table lacks.
    EXPECT_EQ(documented, table());
}

}  // namespace
