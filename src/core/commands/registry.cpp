/*
 * Builds the table that ties each command name to a handler and checks that no name stands twice.
 * A row names a command function and one small reader per argument; reading() joins them into a
 * handler that takes the page's arguments, converts them and calls the function.
 * build_command_registry passes the rows of command_table to registry_of, which is separate so
 * that it can take other rows too. The rows hold no state of their own: AppState comes in with
 * each call.
 */
#include "core/commands/registry.hpp"

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "api_client/notifications/notifications.hpp"
#include "core/commands/app_commands.hpp"
#include "core/commands/community_commands.hpp"
#include "core/commands/feedback_commands.hpp"
#include "core/commands/forum_commands.hpp"
#include "core/commands/game_commands.hpp"
#include "core/commands/session_commands.hpp"
#include "rest/models/requests.hpp"

namespace core {

namespace {

// The arguments of a row: each reads one key (args.hpp).
auto i64(std::string_view key) { return [key](const Args& args) { return args.int64(key); }; }
// The readers keep only a view of the key, not a copy. That works because the rows pass string
// literals, which live as long as the program; a key built at run time would dangle once its
// string is gone.
auto i32(std::string_view key) { return [key](const Args& args) { return args.int32(key); }; }
auto str(std::string_view key) { return [key](const Args& args) { return args.string(key); }; }
auto boolean(std::string_view key) { return [key](const Args& args) { return args.boolean(key); }; }
auto opt_i64(std::string_view key) { return [key](const Args& args) { return args.opt_int64(key); }; }
auto opt_str(std::string_view key) { return [key](const Args& args) { return args.opt_string(key); }; }
auto str_list(std::string_view key) { return [key](const Args& args) { return args.string_list(key); }; }
// Reads the handle that a command sends progress through. The release channel of a game is plain
// text and is read with opt_str("channel").
auto channel(std::string_view key) { return [key](const Args& args) { return args.channel(key); }; }
// Converts a list of wire names to the enum, so the command gets typed values and a refusal comes
// from the reader, before any request.
auto kinds(std::string_view key) {
    return [key](const Args& args) { return args.wire_name_list<api_client::notifications::Kind>(key); };
}
auto reason(std::string_view key) {
    return [key](const Args& args) { return args.wire_name<rest::models::report_request::Reason>(key); };
}

// The plain type inside a reader's Result, found without calling it. For str() it is std::string,
// for opt_i64() std::optional<std::int64_t>. Each such type must be default-constructible, because
// `take` returns an empty one after a refusal.
template <class Read>
using ValueOf = std::remove_cvref_t<decltype(std::declval<Read>()(std::declval<const Args&>()).value())>;

// The handler of a row: reads the arguments in the row's order (the first that is missing or
// ill-typed answers the call, the later ones are not looked at), then calls `command` with them.
template <class Handler, class... Reads>
CommandHandler reading(Handler command, Reads... reads) {
    // Holds copies of the command pointer and the readers, so the handler outlives the row that
    // made it and can be called again and again.
    return [command, reads...](AppState& state, Args& args) -> CommandResult {
        std::optional<ArgError> refused;
        [[maybe_unused]] auto take = [&](const auto& read) {
            using Value = ValueOf<decltype(read)>;
            // Once an argument is refused, the remaining elements still need a value to fill the
            // tuple, but their readers no longer run. With gameId missing and versionSlug
            // ill-typed, the answer speaks of gameId only.
            if (refused) return Value{};
            auto value = read(args);
            if (!value) {
                refused = std::move(value).error();
                return Value{};
            }
            return std::move(value).value();
        };
        // A braced list evaluates its elements left to right.
        std::tuple<ValueOf<Reads>...> values{take(reads)...};
        if (refused) return std::move(*refused);
        // The tuple belongs to this call alone, so its values can be moved out. By-value
        // parameters such as the options of a poll take them over without a copy.
        return std::apply([&](auto&... value) { return command(state, std::move(value)...); }, values);
    };
}

// Answered on the calling (main) thread, before dispatch returns; only for work without locks or I/O.
constexpr bool kAtOnce = true;

// The page's commands. The order is the one the page's contract lists them in
// (tests/contracts/commands.json); the dispatcher's tests check both against each other.
std::vector<Command> command_table() {
    // The readers must stand in the order of the command's parameters after `state`. The compiler
    // notices a swap only where the types differ: exchanging str("title") and str("body") would
    // build and store the text as the title. The keys are the page's spelling, for example gameId
    // for game_id.
    return {
        {"api_login_browser", reading(api_login_browser)},
        {"api_logout", reading(api_logout)},
        {"api_get_games", reading(api_get_games)},
        {"api_get_game_versions", reading(api_get_game_versions, opt_str("channel"))},
        {"api_get_version_history", reading(api_get_version_history, i64("gameId"), opt_str("channel"))},
        {"app_update_context", reading(app_update_context)},
        {"api_get_available_channels", reading(api_get_available_channels)},
        {"api_get_manifest", reading(api_get_manifest, str("versionSlug"))},
        {"api_install_version", reading(api_install_version, i64("gameId"), str("versionSlug"), str("versionName"),
                                        channel("onProgress"))},
        {"api_get_installed_versions", reading(api_get_installed_versions)},
        {"api_get_current_user", reading(api_get_current_user)},
        {"api_check_session", reading(api_check_session)},
        {"api_unlock_game", reading(api_unlock_game, str("code"))},
        {"api_set_download_dir", reading(api_set_download_dir, str("path"))},
        {"api_get_download_dir", reading(api_get_download_dir)},
        {"api_list_my_feedback", reading(api_list_my_feedback)},
        {"api_get_my_feedback", reading(api_get_my_feedback, i64("feedbackId"))},
        {"api_send_feedback", reading(api_send_feedback, i64("gameId"), str("text"))},
        {"api_answer_feedback", reading(api_answer_feedback, i64("feedbackId"), str("body"))},
        {"api_mark_feedback_read", reading(api_mark_feedback_read, i64("feedbackId"))},
        {"api_get_notifications", reading(api_get_notifications, i32("page"), i32("size"))},
        {"api_count_unread_notifications", reading(api_count_unread_notifications)},
        {"api_mark_notification_read", reading(api_mark_notification_read, i64("notificationId"))},
        {"api_mark_notifications_read", reading(api_mark_notifications_read, opt_i64("gameId"), kinds("kinds"))},
        {"api_get_polls", reading(api_get_polls, i64("gameId"))},
        {"api_answer_poll",
         reading(api_answer_poll, i64("gameId"), str("pollKey"), str_list("options"), opt_str("comment"))},
        {"api_dismiss_poll", reading(api_dismiss_poll, i64("gameId"), str("pollKey"))},
        {"api_get_game_news", reading(api_get_game_news, str("gameSlug"), i32("page"), i32("size"))},
        {"api_get_news_post", reading(api_get_news_post, str("gameSlug"), str("postSlug"))},
        {"api_get_roadmap", reading(api_get_roadmap, str("gameSlug"))},
        {"api_get_forum", reading(api_get_forum, str("gameSlug"))},
        {"api_get_forum_category", reading(api_get_forum_category, str("gameSlug"), str("category"), str("sort"),
                                           i32("page"), i32("size"))},
        {"api_get_forum_thread", reading(api_get_forum_thread, str("gameSlug"), i64("threadId"), i32("page"))},
        {"api_get_forum_me", reading(api_get_forum_me, str("gameSlug"))},
        {"api_create_forum_thread",
         reading(api_create_forum_thread, str("gameSlug"), str("category"), str("title"), str("body"))},
        {"api_update_forum_thread",
         reading(api_update_forum_thread, str("gameSlug"), i64("threadId"), str("title"), str("body"))},
        {"api_delete_forum_thread", reading(api_delete_forum_thread, str("gameSlug"), i64("threadId"))},
        {"api_reply_to_forum_thread",
         reading(api_reply_to_forum_thread, str("gameSlug"), i64("threadId"), str("body"))},
        {"api_update_forum_reply",
         reading(api_update_forum_reply, str("gameSlug"), i64("threadId"), i64("replyId"), str("body"))},
        {"api_delete_forum_reply",
         reading(api_delete_forum_reply, str("gameSlug"), i64("threadId"), i64("replyId"))},
        {"api_vote_on_idea", reading(api_vote_on_idea, str("gameSlug"), i64("threadId"), boolean("voted"))},
        {"api_report_forum_post", reading(api_report_forum_post, str("gameSlug"), opt_i64("threadId"),
                                          opt_i64("replyId"), reason("reason"), opt_str("comment"))},
        {"app_website_url", reading(app_website_url), kAtOnce},
        {"app_quit", reading(app_quit)},
        {"api_launch_game", reading(api_launch_game, i64("gameId"))},
    };
}

}  // namespace

// Inserts all rows first and looks for repeated names afterwards. The message names the first
// repeated one; with any repetition the caller gets no registry at all, not a partial one.
common::Result<CommandRegistry, std::string> registry_of(std::vector<Command> rows) {
    CommandRegistry registry;
    for (auto& row : rows) registry.insert(std::move(row));
    if (!registry.repeated().empty())
        return common::err("command `" + registry.repeated().front() + "` is registered twice");
    return registry;
}

common::Result<CommandRegistry, std::string> build_command_registry() { return registry_of(command_table()); }

}  // namespace core
