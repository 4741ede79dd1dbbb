#include "core/commands/registry.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace core {

namespace {

// The page's command table in its documented order.
constexpr std::array<std::string_view, 45> kCommandOrder = {
    "api_login_browser",
    "api_logout",
    "api_get_games",
    "api_get_game_versions",
    "api_get_version_history",
    "app_update_context",
    "api_get_available_channels",
    "api_get_manifest",
    "api_install_version",
    "api_get_installed_versions",
    "api_get_current_user",
    "api_check_session",
    "api_unlock_game",
    "api_set_download_dir",
    "api_get_download_dir",
    "api_list_my_feedback",
    "api_get_my_feedback",
    "api_send_feedback",
    "api_answer_feedback",
    "api_mark_feedback_read",
    "api_get_notifications",
    "api_count_unread_notifications",
    "api_mark_notification_read",
    "api_mark_notifications_read",
    "api_get_polls",
    "api_answer_poll",
    "api_dismiss_poll",
    "api_get_game_news",
    "api_get_news_post",
    "api_get_roadmap",
    "api_get_forum",
    "api_get_forum_category",
    "api_get_forum_thread",
    "api_get_forum_me",
    "api_create_forum_thread",
    "api_update_forum_thread",
    "api_delete_forum_thread",
    "api_reply_to_forum_thread",
    "api_update_forum_reply",
    "api_delete_forum_reply",
    "api_vote_on_idea",
    "api_report_forum_post",
    "app_website_url",
    "app_quit",
    "api_launch_game",
};

bool listed(const auto& table, std::string_view name) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

}  // namespace

common::Result<CommandRegistry, std::string> order_commands(const CommandRegistry& all) {
    // Each subsystem adds its own block; the table interleaves them. A command outside the
    // table, one registered twice, or a table name nobody registers is a fault of this
    // build, found at start-up rather than by a page that waits for an answer.
    if (!all.repeated().empty())
        return common::err("command `" + all.repeated().front() + "` is registered twice");
    for (const auto& command : all.commands())
        if (!listed(kCommandOrder, command.name))
            return common::err("command `" + command.name + "` is not in the command table");
    CommandRegistry ordered;
    for (auto name : kCommandOrder) {
        if (const Command* command = all.find(name)) ordered.insert(*command);
        else
            return common::err("command `" + std::string(name) + "` of the command table is not registered");
    }
    return ordered;
}

common::Result<CommandRegistry, std::string> build_command_registry() {
    CommandRegistry all;
    register_session_commands(all);
    register_game_commands(all);
    register_app_commands(all);
    register_feedback_commands(all);
    register_community_commands(all);
    register_forum_commands(all);
    return order_commands(all);
}

}  // namespace core
