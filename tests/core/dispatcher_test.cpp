/*
 * Tests the path of a command call from its JSON arguments to its single answer, plus the command
 * table and the task helpers beneath it. The reader tests build an argument object directly and
 * check which JSON forms are accepted and what a refusal says. The dispatch tests fill a registry
 * with small handlers, send calls through the dispatcher and read the outcome from a fake call,
 * after waiting for the state's task runner to go idle where handlers run as tasks. The registry
 * tests hold the real command table against a JSON contract file, for names, order and argument
 * kinds. The last tests cover a stoppable sleep and a runner that ends its tasks on destruction.
 */
#include "core/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "api_client/api_client.hpp"
#include "core/app_state.hpp"
#include "core/commands/registry.hpp"
#include "rest/models/notifications.hpp"
#include "rest/models/requests.hpp"

using core::Args;
using core::CommandResult;
using core::Json;

namespace {

// Drops what is sent; the tests only care which channel object they get back, not what goes
// through it.
struct FakeChannel : shell::Channel {
    void send(const Json&) override {}
};

// Records the one answer of a call.
class FakeCall : public shell::Call {
public:
    // Each answer overwrites both slots, so a resolve clears an earlier message and a reject
    // clears an earlier value. A second answer is not refused but shows up as a count of 2 in
    // answers().
    void resolve(const Json& value) override { set(value, std::nullopt); }
    void reject(const std::string& message) override { set(std::nullopt, message); }
    // Only an object whose marker equals 1 yields the channel. A marker of 2, a missing marker or
    // a plain number such as 5 gives null, which is how tests provoke a refused channel argument.
    // The key is looked up only once it is known to exist.
    std::shared_ptr<shell::Channel> channel(const Json& ref) override {
        if (ref.is_object() && ref.contains("__kestrumChannel") && ref["__kestrumChannel"] == 1) return channel_;
        return nullptr;
    }

    // Locked because a handler may be answering on a worker thread while the test thread looks.
    bool answered() {
        std::lock_guard lock(mutex_);
        return answers_ > 0;
    }
    int answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    // Returns a copy, so nothing refers to the guarded member once the lock is released. Empty
    // before an answer and after a reject, so a test that dereferences it relies on the call
    // having been resolved.
    std::optional<Json> value() {
        std::lock_guard lock(mutex_);
        return value_;
    }
    std::optional<std::string> message() {
        std::lock_guard lock(mutex_);
        return message_;
    }

    // One channel per call, public so that a test can compare its address with the one an argument
    // reader returns.
    std::shared_ptr<FakeChannel> channel_ = std::make_shared<FakeChannel>();

private:
    // Count, value and message change under one lock, so a reader never sees the count raised
    // while the old answer is still in place.
    void set(std::optional<Json> v, std::optional<std::string> m) {
        std::lock_guard lock(mutex_);
        ++answers_;
        value_ = std::move(v);
        message_ = std::move(m);
    }
    std::mutex mutex_;
    int answers_ = 0;
    std::optional<Json> value_;
    std::optional<std::string> message_;
};

// The command name is fixed, which is why the integer test looks for api_launch_game in each
// refusal.
Args args_of(Json json, shell::CallPtr call = nullptr) { return Args("api_launch_game", std::move(json), std::move(call)); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Argument readers

TEST(ArgReaders, Int64) {
    struct Case {
        const char* name;
        Json args;
        std::optional<int64_t> expected;  // nullopt: refused
    };
    // The limits are given as JSON text: 9223372036854775807 is the largest accepted value and one
    // more is refused. 7.0 and 1e2 are whole numbers in value, but the parser stores them as
    // floating point, and the reader goes by the stored type.
    const std::vector<Case> cases = {
        {"integer", {{"gameId", 7}}, 7},
        {"negative", {{"gameId", -1}}, -1},
        {"largest", Json::parse(R"({"gameId":9223372036854775807})"), INT64_MAX},
        {"smallest", Json::parse(R"({"gameId":-9223372036854775808})"), INT64_MIN},
        {"extra keys ignored", {{"gameId", 7}, {"other", "x"}}, 7},
        {"fraction", Json::parse(R"({"gameId":7.5})"), std::nullopt},
        {"integral fraction", Json::parse(R"({"gameId":7.0})"), std::nullopt},
        {"exponent", Json::parse(R"({"gameId":1e2})"), std::nullopt},
        {"beyond 64 bits", Json::parse(R"({"gameId":9223372036854775808})"), std::nullopt},
        {"string", {{"gameId", "7"}}, std::nullopt},
        {"bool", {{"gameId", true}}, std::nullopt},
        {"null", {{"gameId", nullptr}}, std::nullopt},
        {"absent", Json::object(), std::nullopt},
        {"snake case", {{"game_id", 7}}, std::nullopt},
        {"other case", {{"GameId", 7}}, std::nullopt},
        {"arguments not an object", Json::array({7}), std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = args_of(c.args).int64("gameId");
        // Must stop the test on a mismatch: the branch below dereferences the expected value,
        // which is only there when both sides agree on success.
        ASSERT_EQ(bool(read), c.expected.has_value()) << c.name;
        if (read) {
            EXPECT_EQ(*read, *c.expected) << c.name;
        } else {
            const std::string& message = read.error().error;
            EXPECT_NE(message.find("gameId"), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find("api_launch_game"), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST(ArgReaders, OtherTypes) {
    // The numbers sit at the edges of 32 bits: 2147483647 is the largest int32, 2147483648 is one
    // above it and -2147483649 is one below the smallest. All three would fit an int64.
    const Json a = Json::parse(R"({
        "page": 2147483647, "big": 2147483648, "small": -2147483649,
        "text": "x", "flag": false, "none": null,
        "list": ["a", "b"], "mixed": ["a", 1], "empty": [],
        "reason": "SPAM", "lower": "spam", "kinds": ["FEEDBACK_REPLY", "NOPE"],
        "onProgress": {"__kestrumChannel": 1}, "fake": {"__kestrumChannel": 2}
    })");
    auto call = std::make_shared<FakeCall>();
    Args args("api_report_forum_post", a, call);

    EXPECT_EQ(*args.int32("page"), INT32_MAX);
    EXPECT_FALSE(args.int32("big"));
    EXPECT_FALSE(args.int32("small"));
    EXPECT_EQ(*args.string("text"), "x");
    EXPECT_FALSE(args.string("flag"));
    EXPECT_EQ(*args.boolean("flag"), false);
    EXPECT_FALSE(args.boolean("text"));
    EXPECT_FALSE(args.string("none"));

    // Two layers are at work: the star unwraps a successful read, and the optional inside it is
    // empty. A missing key and an explicit null both count as not given.
    EXPECT_EQ(*args.opt_int64("absent"), std::nullopt);
    EXPECT_EQ(*args.opt_int64("none"), std::nullopt);
    EXPECT_FALSE(args.opt_int64("text"));  // present but ill-typed is still refused
    EXPECT_EQ(*args.opt_string("text"), "x");

    EXPECT_EQ(*args.string_list("list"), (std::vector<std::string>{"a", "b"}));
    // An empty array is a valid list, whereas null and a missing key are refused below. A list is
    // not optional, so the page has to send [] to mean none.
    EXPECT_TRUE(args.string_list("empty")->empty());
    // One element of the wrong type refuses the whole list; the good elements are not returned on
    // their own.
    EXPECT_FALSE(args.string_list("mixed"));
    EXPECT_FALSE(args.string_list("none"));
    EXPECT_FALSE(args.string_list("absent"));

    enum class Reason { Spam, Other };
    auto parse_reason = [](std::string_view n) -> std::optional<Reason> {
        if (n == "SPAM") return Reason::Spam;
        if (n == "OTHER") return Reason::Other;
        return std::nullopt;
    };
    // The parser decides what is accepted, and the names passed beside it appear in the refusal in
    // the order given, so the two have to be kept in step by the caller.
    EXPECT_EQ(*args.wire_name<Reason>("reason", parse_reason, {"SPAM", "OTHER"}), Reason::Spam);
    auto lower = args.wire_name<Reason>("lower", parse_reason, {"SPAM", "OTHER"});
    ASSERT_FALSE(lower);
    EXPECT_EQ(lower.error().error, "invalid args `lower` for command `api_report_forum_post`: "
                                   "unknown variant `spam`, expected `SPAM` or `OTHER`");
    auto parse_kind = [](std::string_view n) -> std::optional<int> {
        if (n == "FEEDBACK_REPLY") return 1;
        return std::nullopt;
    };
    // The first element parses and the second does not, so the message has to quote the offending
    // element, not the list.
    auto kinds = args.wire_name_list<int>("kinds", parse_kind, {"FEEDBACK_REPLY"});
    ASSERT_FALSE(kinds);
    EXPECT_EQ(kinds.error().error, "invalid args `kinds` for command `api_report_forum_post`: "
                                   "unknown variant `NOPE`, expected `FEEDBACK_REPLY`");
    auto absent = args.string("absent");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().error, "invalid args `absent` for command `api_report_forum_post`: "
                                    "command api_report_forum_post missing required key absent");
    // For a required argument null gets the same text as a missing key, not a complaint about its
    // type.
    EXPECT_EQ(args.string("none").error().error, "invalid args `none` for command `api_report_forum_post`: "
                                                 "command api_report_forum_post missing required key none");

    // The reader resolves the reference through the call it was built with, so the result must be
    // the very object that call owns, not merely an equal one.
    auto channel = args.channel("onProgress");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->get(), call->channel_.get());
    EXPECT_FALSE(args.channel("fake"));
    EXPECT_FALSE(args.channel("absent"));
}

// Runs each form through both overloads of the reader, the one that knows the names from the type
// and the one that is handed a parser and a list, so that they cannot drift apart.
TEST(ArgReaders, WireNameForms) {
    using Reason = rest::models::report_request::Reason;
    using Kind = rest::models::notification_response::Kind;
    auto parse_reason = [](std::string_view n) { return rest::from_wire<Reason>(n); };
    struct Case {
        const char* name;
        Json reason;
        std::optional<Reason> expected;  // nullopt: refused
    };
    // A variant may arrive as a plain string or as an object with that name as its only key and
    // null as its value. So {"OFFENSIVE":null} is accepted, while {"SPAM":0}, {} and an object
    // with two keys are refused. Names match exactly, including case and trailing blanks.
    const std::vector<Case> cases = {
        {"string", "SPAM", Reason::Spam},
        {"last variant", "OTHER", Reason::Other},
        {"one-member object", Json::parse(R"({"OFFENSIVE":null})"), Reason::Offensive},
        {"lower case", "spam", std::nullopt},
        {"blank inside", "SPAM ", std::nullopt},
        {"null", nullptr, std::nullopt},
        {"number", 0, std::nullopt},
        {"array", Json::array({"SPAM"}), std::nullopt},
        {"object with a value", Json::parse(R"({"SPAM":0})"), std::nullopt},
        {"object with a text value", Json::parse(R"({"SPAM":"x"})"), std::nullopt},
        {"empty object", Json::object(), std::nullopt},
        {"object of two members", Json::parse(R"({"SPAM":null,"OTHER":null})"), std::nullopt},
        {"object with unknown key", Json::parse(R"({"spam":null})"), std::nullopt},
    };
    for (const auto& c : cases) {
        Args args("api_report_forum_post", Json{{"reason", c.reason}}, nullptr);
        // No parser or names are passed here, so the reader has to find both from the enum type.
        auto by_type = args.wire_name<Reason>("reason");
        auto by_parser = args.wire_name<Reason>("reason", parse_reason, {"SPAM", "OFFENSIVE", "ILLEGAL", "OTHER"});
        ASSERT_EQ(bool(by_type), c.expected.has_value()) << c.name;
        ASSERT_EQ(bool(by_parser), c.expected.has_value()) << c.name;
        if (c.expected) {
            EXPECT_EQ(*by_type, *c.expected) << c.name;
            EXPECT_EQ(*by_parser, *c.expected) << c.name;
        } else {
            EXPECT_NE(by_type.error().error.find("`reason`"), std::string::npos) << c.name;
            EXPECT_NE(by_type.error().error.find("api_report_forum_post"), std::string::npos) << c.name;
        }
    }
    // With four variants the text turns into "expected one of" and a comma list; two are joined by
    // "or" and a single one stands alone, as the previous test shows.
    auto unknown = Args("api_report_forum_post", Json{{"reason", "spam"}}, nullptr).wire_name<Reason>("reason");
    EXPECT_EQ(unknown.error().error, "invalid args `reason` for command `api_report_forum_post`: "
                                     "unknown variant `spam`, expected one of `SPAM`, `OFFENSIVE`, `ILLEGAL`, `OTHER`");

    struct ListCase {
        const char* name;
        Json kinds;
        std::optional<std::vector<Kind>> expected;
    };
    // Order and repeats survive: POLL, FEEDBACK_REPLY, POLL comes back as three kinds. Elements
    // may use the object form too, and a bare string is not taken as a list of one.
    const std::vector<ListCase> lists = {
        {"empty", Json::array(), std::vector<Kind>{}},
        {"repeated kind kept", Json::array({"POLL", "FEEDBACK_REPLY", "POLL"}),
         std::vector<Kind>{Kind::Poll, Kind::FeedbackReply, Kind::Poll}},
        {"object form element", Json::parse(R"([{"RELEASE":null}])"), std::vector<Kind>{Kind::Release}},
        {"kind and a number", Json::array({"POLL", 1}), std::nullopt},
        {"a string instead of an array", "POLL", std::nullopt},
        {"null", nullptr, std::nullopt},
    };
    for (const auto& c : lists) {
        Args args("api_mark_notifications_read", Json{{"kinds", c.kinds}}, nullptr);
        auto read = args.wire_name_list<Kind>("kinds");
        ASSERT_EQ(bool(read), c.expected.has_value()) << c.name;
        if (read) {
            EXPECT_EQ(*read, *c.expected) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Dispatch rules

namespace {

// Each test gets a fresh fixture, so the counter and registry start empty. Members are destroyed
// in reverse order, the counter and registry before the state with its tasks, and handlers also
// capture locals of the test. A test therefore has to let its handlers finish before it returns.
struct Dispatch : ::testing::Test {
    core::AppState state;
    core::CommandRegistry registry;
    std::atomic<int> ran{0};

    // Returns as soon as dispatch does, so the call may still be unanswered; wait for the state's
    // tasks before reading the result of an ordinary command. Pass handled to learn whether the
    // name was known at all.
    std::shared_ptr<FakeCall> call(const std::string& name, Json args = Json::object(), bool* handled = nullptr) {
        auto c = std::make_shared<FakeCall>();
        bool h = core::dispatch(registry, state, name, args, c);
        if (handled) *handled = h;
        return c;
    }
};

}  // namespace

TEST_F(Dispatch, OnlyExactNamesAreHandled) {
    registry.insert({"api_get_games", [&](core::AppState&, Args&) -> CommandResult {
        ++ran;
        return Json::array();
    }});
    // Near misses around a registered name: one letter short, other case, a blank on either side,
    // empty, one letter long. The 31 letters are one more than the 30 the registry test allows for
    // a name.
    for (const std::string& name : std::vector<std::string>{"api_get_game", "API_GET_GAMES", " api_get_games", "api_get_games ", "", "api_get_gamesx",
                             std::string(31, 'a')}) {
        // Starts at the opposite of what is expected, so a pass can only come from the value
        // dispatch returned.
        bool handled = true;
        auto c = call(name, Json::object(), &handled);
        EXPECT_FALSE(handled) << '"' << name << '"';
        // An unknown name is reported through the return value alone; the call itself gets neither
        // a resolve nor a reject.
        EXPECT_FALSE(c->answered());
    }
    bool handled = false;
    auto c = call("api_get_games", Json::object(), &handled);
    EXPECT_TRUE(handled);
    // The handler runs as a task, so both the counter and the answer are only settled once the
    // runner is idle.
    state.tasks->wait_idle();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(*c->value(), Json::array());
}

TEST_F(Dispatch, AnswersAndRefusals) {
    // A failed read is returned as the command's result, and the reader's message becomes the
    // reject text. Returning before the counter goes up is what lets the test prove that bad
    // arguments never reach the body.
    registry.insert({"api_launch_game", [&](core::AppState&, Args& a) -> CommandResult {
        auto id = a.int64("gameId");
        if (!id) return id.error();
        ++ran;
        return Json(nullptr);
    }});
    registry.insert({"api_check_session", [](core::AppState&, Args&) -> CommandResult {
        return common::err(std::string("Sitzung abgelaufen. Bitte melde dich erneut an."));
    }});
    registry.insert({"api_get_version_history", [](core::AppState&, Args& a) -> CommandResult {
        auto id = a.int64("gameId");
        if (!id) return id.error();
        auto channel = a.opt_string("channel");
        if (!channel) return channel.error();
        return Json(channel->value_or("<none>"));
    }});
    // An exception that leaves a handler has to become a reject carrying its text; the call must
    // not stay open.
    registry.insert({"api_throwing_call", [](core::AppState&, Args&) -> CommandResult {
        throw std::runtime_error("boom");
    }});

    // All eight calls are started before the one wait, so they may overlap, and the checks must
    // not depend on which finishes first.
    auto ok = call("api_launch_game", {{"gameId", 7}, {"extra", 1}});
    auto fraction = call("api_launch_game", Json::parse(R"({"gameId":7.5})"));
    auto text = call("api_launch_game", {{"gameId", "7"}});
    auto expired = call("api_check_session");
    auto no_channel = call("api_get_version_history", {{"gameId", 1}});
    auto null_channel = call("api_get_version_history", {{"gameId", 1}, {"channel", nullptr}});
    auto no_game = call("api_get_version_history", {{"channel", "beta"}});
    auto thrown = call("api_throwing_call");
    state.tasks->wait_idle();

    EXPECT_EQ(ran, 1);
    // A resolved null is a real answer: the optional holds a JSON null, which differs from the
    // empty optional of an unanswered or rejected call.
    EXPECT_EQ(*ok->value(), Json(nullptr));
    EXPECT_TRUE(fraction->message());
    EXPECT_TRUE(text->message());
    EXPECT_EQ(*expired->message(), "Sitzung abgelaufen. Bitte melde dich erneut an.");
    EXPECT_EQ(*no_channel->value(), "<none>");
    EXPECT_EQ(*null_channel->value(), "<none>");
    ASSERT_TRUE(no_game->message());
    EXPECT_NE(no_game->message()->find("gameId"), std::string::npos);
    EXPECT_NE(no_game->message()->find("api_get_version_history"), std::string::npos);
    EXPECT_EQ(*thrown->message(), "boom");
    for (auto& c : {ok, fraction, text, expired, no_channel, null_channel, no_game, thrown}) EXPECT_EQ(c->answers(), 1);
}

TEST_F(Dispatch, HandlerThreadThatCannotStartRejectsTheCall) {
    // Replaces the step that starts a thread with one that throws, as std::thread does when the
    // system has no threads left.
    state.tasks = std::make_shared<common::TaskRunner>([](std::function<void()>) {
        throw std::system_error(EAGAIN, std::generic_category());
    });
    registry.insert({"api_get_games", [&](core::AppState&, Args&) -> CommandResult {
        ++ran;
        return Json::array();
    }});
    bool handled = false;
    auto c = call("api_get_games", Json::object(), &handled);
    EXPECT_TRUE(handled);
    // There is no wait before this check: the reject has to be in place when dispatch returns,
    // since no task exists that could deliver it later. The name still counts as handled.
    EXPECT_EQ(c->answers(), 1);
    EXPECT_EQ(*c->message(), "Befehl konnte nicht gestartet werden: " + std::generic_category().message(EAGAIN));
    EXPECT_EQ(ran, 0);
    // The failed start must not stay in the count, as no task will ever end to take it out again.
    EXPECT_EQ(state.tasks->running(), 0u);
}

TEST_F(Dispatch, CallsRunSideBySide) {
    // Each handler waits for the other: both finish only if they run at the same time.
    std::barrier meet(2);
    registry.insert({"api_get_games", [&](core::AppState&, Args&) -> CommandResult {
        meet.arrive_and_wait();
        // Which handler gets 1 and which gets 2 is open, so the test only compares the two values
        // for difference.
        return Json(++ran);
    }});
    auto first = call("api_get_games");
    auto second = call("api_get_games");
    // Run one after the other, the first handler would wait at the barrier for good. The time
    // limit turns that into a failed assertion.
    ASSERT_TRUE(state.tasks->wait_idle_for(std::chrono::seconds(10)));
    EXPECT_NE(*first->value(), *second->value());
}

TEST_F(Dispatch, SynchronousCommandAnswersWhileWorkersAreBusy) {
    std::latch release(1);
    registry.insert({"api_get_games", [&](core::AppState&, Args&) -> CommandResult {
        release.wait();
        return Json(nullptr);
    }});
    // The trailing slash is deliberate: the command's answer below comes without it.
    state.base_url = "https://example.test/";
    // Uses the real command, with its synchronous flag. The registry it comes from is a temporary
    // that lives until the end of this statement, so the pointer from find must not be kept beyond
    // it.
    registry.insert(*core::build_command_registry()->find("app_website_url"));
    std::vector<std::shared_ptr<FakeCall>> busy;
    // Every one of these handlers blocks on the latch, so 64 calls are pending when the
    // synchronous one arrives.
    for (int i = 0; i < 64; ++i) busy.push_back(call("api_get_games"));

    auto url = call("app_website_url");
    EXPECT_TRUE(url->answered());  // before dispatch returned
    EXPECT_EQ(*url->value(), "https://example.test");
    // Shows that the handlers were still held back when the URL was answered, so the answer did
    // not have to wait for them.
    EXPECT_FALSE(busy.front()->answered());
    // Has to come before the wait, which would otherwise never end because each handler is blocked
    // on the latch.
    release.count_down();
    state.tasks->wait_idle();
    EXPECT_TRUE(busy.back()->answered());
}

TEST(CommandRegistry, TableOrderAcrossSubsystems) {
    core::CommandRegistry registry = core::build_command_registry().value();
    std::vector<std::string> names;
    for (const auto& c : registry.commands()) names.push_back(c.name);
    // Gives the index in the table, or the table's size for a name that is not there.
    auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    const std::vector<std::string> app_order = {"app_update_context", "api_get_installed_versions",
                                                "api_set_download_dir", "api_get_download_dir", "app_website_url",
                                                "app_quit"};
    for (std::size_t i = 0; i + 1 < app_order.size(); ++i) EXPECT_LT(pos(app_order[i]), pos(app_order[i + 1]));
    // The loop above proves strictly rising positions, and a missing name would sit at the table's
    // size. With the last position below that size, every name in the list is proven present.
    EXPECT_LT(pos("app_quit"), static_cast<std::ptrdiff_t>(names.size()));
    for (const auto& n : names) {
        // Both bounds are inclusive: app_quit has exactly 8 characters.
        EXPECT_GE(n.size(), 8u) << n;
        EXPECT_LE(n.size(), 30u) << n;
    }
    ASSERT_NE(registry.find("app_website_url"), nullptr);
    EXPECT_TRUE(registry.find("app_website_url")->synchronous);
    EXPECT_FALSE(registry.find("app_quit")->synchronous);
}

namespace {

// The page's command contract (tests/contracts/commands.json, which the page's tests read too):
// names in table order, arguments in reading order.
enum class Arg { I64, I32, Str, Bool, OptI64, OptStr, StrList, KindList, Reason, Channel };
// One command of the contract: its name and, for each argument, the exact key and the kind of
// value it takes.
struct ContractRow {
    std::string name;
    std::vector<std::pair<std::string, Arg>> args;
};

// An unknown kind throws and is not skipped, so a kind added to the contract also needs an entry
// here, an enum value and a sample in both value functions below.
Arg arg_kind(const std::string& kind) {
    static const std::map<std::string, Arg> kinds = {
        {"i64", Arg::I64},         {"i32", Arg::I32},       {"string", Arg::Str},     {"bool", Arg::Bool},
        {"i64?", Arg::OptI64},     {"string?", Arg::OptStr}, {"string[]", Arg::StrList}, {"kinds", Arg::KindList},
        {"reason", Arg::Reason},   {"channel", Arg::Channel},
    };
    auto it = kinds.find(kind);
    if (it == kinds.end()) throw std::runtime_error("unknown argument kind `" + kind + "` in the contract");
    return it->second;
}

// Reads and parses the file on first use and hands out the same rows afterwards. If reading
// throws, the static stays uninitialised and the next caller tries again, so each test that needs
// the contract reports the problem itself.
const std::vector<ContractRow>& contract() {
    static const std::vector<ContractRow> rows = [] {
        std::ifstream in(KESTRUM_COMMAND_CONTRACT);
        if (!in) throw std::runtime_error("cannot read " KESTRUM_COMMAND_CONTRACT);
        const Json file = Json::parse(in);
        std::vector<ContractRow> read;
        for (const auto& command : file.at("commands")) {
            ContractRow row{command.at("name").get<std::string>(), {}};
            for (const auto& arg : command.at("args"))
                row.args.emplace_back(arg.at(0).get<std::string>(), arg_kind(arg.at(1).get<std::string>()));
            read.push_back(std::move(row));
        }
        return read;
    }();
    return rows;
}

// The smallest value each reader accepts: null for the optional kinds, an empty array for the
// lists, and the marker object that FakeCall turns into a channel.
Json valid_value(Arg type) {
    switch (type) {
        case Arg::I64:
        case Arg::I32: return 1;
        case Arg::Str: return "x";
        case Arg::Bool: return true;
        case Arg::OptI64:
        case Arg::OptStr: return nullptr;
        case Arg::StrList:
        case Arg::KindList: return Json::array();
        case Arg::Reason: return "SPAM";
        case Arg::Channel: return Json{{"__kestrumChannel", 1}};
    }
    return nullptr;
}

// A value of the right JSON kind where one exists, but outside the type.
Json ill_typed_value(Arg type) {
    // Several samples are near misses: 2147483648 is an integer but one too large for int32, and
    // in ["POLL", "poll"] only the second element is wrong, so a reader that checks just the first
    // would let it pass.
    switch (type) {
        case Arg::I64: return Json::parse("7.5");
        case Arg::I32: return Json::parse("2147483648");
        case Arg::Str: return 5;
        case Arg::Bool: return "true";
        case Arg::OptI64: return "7";
        case Arg::OptStr: return 5;
        case Arg::StrList: return Json::array({"a", 1});
        case Arg::KindList: return Json::array({"POLL", "poll"});
        case Arg::Reason: return "spam";
        case Arg::Channel: return 5;
    }
    return nullptr;
}

}  // namespace

TEST(CommandRegistry, EveryContractNameIsRegistered) {
    auto built = core::build_command_registry();
    ASSERT_TRUE(built) << built.error();
    for (const auto& row : contract()) {
        EXPECT_NE(built->find(row.name), nullptr) << row.name << " is missing";
    }
}

TEST(CommandRegistry, ANameTwiceIsAStartUpError) {
    auto handler = [](core::AppState&, core::Args&) -> core::CommandResult { return Json(nullptr); };
    std::vector<core::Command> rows;
    for (const auto& row : contract()) rows.push_back({row.name, handler});
    // The same rows pass without the extra one, so the refusal below can only come from the
    // repeated name. This relies on the contract listing api_get_games.
    ASSERT_TRUE(core::registry_of(rows));
    rows.push_back({"api_get_games", handler});
    auto twice = core::registry_of(rows);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "command `api_get_games` is registered twice");
}

TEST(CommandRegistry, OnlyTheContractsNamesInItsOrder) {
    core::CommandRegistry registry = core::build_command_registry().value();
    // Pins the size of the contract; adding or removing a command there means changing this number
    // too.
    ASSERT_EQ(contract().size(), 45u);
    // Walks both lists once, and next never goes back. With a contract of A, B, C, a table of A, C
    // passes because B is skipped, while C, A is refused: after C, next is 3 and A can no longer
    // be found.
    std::size_t next = 0;
    for (const auto& command : registry.commands()) {
        while (next < contract().size() && command.name != contract()[next].name) ++next;
        ASSERT_LT(next, contract().size()) << command.name << " is not in the contract or out of order";
        EXPECT_EQ(command.synchronous, command.name == "app_website_url") << command.name;
        // Steps past the matched name, so a second row with the same name would not match it
        // again.
        ++next;
    }
}

// For every registered command: with the first k arguments well-formed and the rest
// ill-typed, the refusal names argument k+1 and the command, so arguments are read in
// table order under their exact keys. No handler gets far enough to call the service.
TEST(CommandRegistry, ArgumentsAreReadInTableOrder) {
    const auto registry = core::build_command_registry().value();
    core::AppState state;
    // Points at the local machine and at a path that does not exist, so a handler that did get
    // past its arguments would not reach a real service.
    state.api_client = std::make_shared<api_client::ApiClient>("http://127.0.0.1:1", "/nonexistent/auth_token");
    for (const auto& row : contract()) {
        // One round per argument. A command without arguments has no rounds and is not dispatched
        // here.
        for (std::size_t k = 0; k < row.args.size(); ++k) {
            Json args = Json::object();
            // With three arguments and k = 1, the first is valid and the other two are wrong. The
            // refusal must then name the second; naming the third would mean it was read too
            // early.
            for (std::size_t i = 0; i < row.args.size(); ++i)
                args[row.args[i].first] = i < k ? valid_value(row.args[i].second) : ill_typed_value(row.args[i].second);
            auto call = std::make_shared<FakeCall>();
            ASSERT_TRUE(core::dispatch(registry, state, row.name, args, call));
            state.tasks->wait_idle();
            auto message = call->message();
            ASSERT_TRUE(message) << row.name << " accepted " << args.dump();
            // The backticks belong to the search, so a key that is part of a longer key is not
            // mistaken for it.
            EXPECT_NE(message->find(std::string("`") + row.args[k].first + "`"), std::string::npos)
                << row.name << ": " << *message;
            EXPECT_NE(message->find(row.name), std::string::npos) << row.name << ": " << *message;
            for (std::size_t later = k + 1; later < row.args.size(); ++later)
                EXPECT_EQ(message->find(std::string("`") + row.args[later].first + "`"), std::string::npos)
                    << row.name << ": " << *message;
        }
    }
}

TEST(Sleep, StopCutsTheSleepShort) {
    std::stop_source stop;
    // True means the full time passed without a stop request.
    EXPECT_TRUE(common::sleep_for(stop.get_token(), std::chrono::milliseconds(1)));
    // A sleep of ten minutes that ends at all within the generous wait below was cut short.
    auto sleeping = std::async(std::launch::async,
                               [&] { return common::sleep_for(stop.get_token(), std::chrono::minutes(10)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // most often the sleep has begun by now
    stop.request_stop();
    ASSERT_EQ(sleeping.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(sleeping.get());
    // The token is already stopped before this sleep begins, and that too counts as cut short.
    EXPECT_FALSE(common::sleep_for(stop.get_token(), std::chrono::seconds(30)));
}

TEST(TaskRunner, DestructorStopsAndWaitsForTasks) {
    // Declared outside the block so that it outlives the runner, whose task still writes to it
    // during destruction.
    std::atomic<bool> finished{false};
    {
        common::TaskRunner runner;
        runner.spawn([&](std::stop_token token) {
            common::sleep_for(token, std::chrono::seconds(30));
            finished = true;
        });
        // The task counts as running as soon as spawn returns, and its 30 second sleep keeps it
        // there for this check.
        EXPECT_EQ(runner.running(), 1u);
    }
    // Set only after the sleep has returned, so it can be true here only if the destructor waited
    // for the task to end.
    EXPECT_TRUE(finished);
}
