#include "core/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>

#include "core/app_state.hpp"
#include "core/commands/registry.hpp"

using core::Args;
using core::CommandResult;
using core::Json;

namespace {

struct FakeChannel : shell::Channel {
    void send(const Json&) override {}
};

// Records the one answer of a call.
class FakeCall : public shell::Call {
public:
    void resolve(const Json& value) override { set(value, std::nullopt); }
    void reject(const std::string& message) override { set(std::nullopt, message); }
    std::shared_ptr<shell::Channel> channel(const Json& ref) override {
        if (ref.is_object() && ref.contains("__kestrumChannel") && ref["__kestrumChannel"] == 1) return channel_;
        return nullptr;
    }

    bool answered() {
        std::lock_guard lock(mutex_);
        return answers_ > 0;
    }
    int answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    std::optional<Json> value() {
        std::lock_guard lock(mutex_);
        return value_;
    }
    std::optional<std::string> message() {
        std::lock_guard lock(mutex_);
        return message_;
    }

    std::shared_ptr<FakeChannel> channel_ = std::make_shared<FakeChannel>();

private:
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

    EXPECT_EQ(*args.opt_int64("absent"), std::nullopt);
    EXPECT_EQ(*args.opt_int64("none"), std::nullopt);
    EXPECT_EQ(*args.opt_int32("page"), INT32_MAX);
    EXPECT_FALSE(args.opt_int64("text"));  // present but ill-typed is still refused
    EXPECT_EQ(*args.opt_string("text"), "x");

    EXPECT_EQ(*args.string_list("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(args.string_list("empty")->empty());
    EXPECT_FALSE(args.string_list("mixed"));
    EXPECT_FALSE(args.string_list("none"));
    EXPECT_FALSE(args.string_list("absent"));

    enum class Reason { Spam, Other };
    auto parse_reason = [](std::string_view n) -> std::optional<Reason> {
        if (n == "SPAM") return Reason::Spam;
        if (n == "OTHER") return Reason::Other;
        return std::nullopt;
    };
    EXPECT_EQ(*args.wire_name<Reason>("reason", parse_reason), Reason::Spam);
    auto lower = args.wire_name<Reason>("lower", parse_reason);
    ASSERT_FALSE(lower);
    EXPECT_NE(lower.error().error.find("spam"), std::string::npos);
    auto parse_kind = [](std::string_view n) -> std::optional<int> {
        if (n == "FEEDBACK_REPLY") return 1;
        return std::nullopt;
    };
    EXPECT_FALSE(args.wire_name_list<int>("kinds", parse_kind));

    auto channel = args.channel("onProgress");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->get(), call->channel_.get());
    EXPECT_FALSE(args.channel("fake"));
    EXPECT_FALSE(args.channel("absent"));
}

// ---------------------------------------------------------------------------------------
// Dispatch rules

namespace {

struct Dispatch : ::testing::Test {
    core::AppState state;
    core::CommandRegistry registry;
    std::atomic<int> ran{0};

    std::shared_ptr<FakeCall> call(const std::string& name, Json args = Json::object(), bool* handled = nullptr) {
        auto c = std::make_shared<FakeCall>();
        bool h = core::dispatch(registry, state, name, args, c);
        if (handled) *handled = h;
        return c;
    }
};

}  // namespace

TEST_F(Dispatch, OnlyExactNamesAreHandled) {
    registry.add("api_get_games", [&](core::AppState&, Args&) -> CommandResult {
        ++ran;
        return Json::array();
    });
    for (const std::string& name : std::vector<std::string>{"api_get_game", "API_GET_GAMES", " api_get_games", "api_get_games ", "", "api_get_gamesx",
                             std::string(31, 'a')}) {
        bool handled = true;
        auto c = call(name, Json::object(), &handled);
        EXPECT_FALSE(handled) << '"' << name << '"';
        EXPECT_FALSE(c->answered());
    }
    bool handled = false;
    auto c = call("api_get_games", Json::object(), &handled);
    EXPECT_TRUE(handled);
    state.tasks->wait_idle();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(*c->value(), Json::array());
}

TEST_F(Dispatch, AnswersAndRefusals) {
    registry.add("api_launch_game", [&](core::AppState&, Args& a) -> CommandResult {
        auto id = a.int64("gameId");
        if (!id) return id.error();
        ++ran;
        return Json(nullptr);
    });
    registry.add("api_check_session", [](core::AppState&, Args&) -> CommandResult {
        return kestrum::err(std::string("Sitzung abgelaufen. Bitte melde dich erneut an."));
    });
    registry.add("api_get_version_history", [](core::AppState&, Args& a) -> CommandResult {
        auto id = a.int64("gameId");
        if (!id) return id.error();
        auto channel = a.opt_string("channel");
        if (!channel) return channel.error();
        return Json(channel->value_or("<none>"));
    });
    registry.add("api_throwing_call", [](core::AppState&, Args&) -> CommandResult {
        throw std::runtime_error("boom");
    });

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

TEST_F(Dispatch, CallsRunSideBySide) {
    // Each handler waits for the other: both finish only if they run at the same time.
    std::barrier meet(2);
    registry.add("api_get_games", [&](core::AppState&, Args&) -> CommandResult {
        meet.arrive_and_wait();
        return Json(++ran);
    });
    auto first = call("api_get_games");
    auto second = call("api_get_games");
    ASSERT_TRUE(state.tasks->wait_idle_for(std::chrono::seconds(10)));
    EXPECT_NE(*first->value(), *second->value());
}

TEST_F(Dispatch, SynchronousCommandAnswersWhileWorkersAreBusy) {
    std::latch release(1);
    registry.add("api_get_games", [&](core::AppState&, Args&) -> CommandResult {
        release.wait();
        return Json(nullptr);
    });
    state.base_url = "https://example.test/";
    core::register_app_commands(registry);
    std::vector<std::shared_ptr<FakeCall>> busy;
    for (int i = 0; i < 64; ++i) busy.push_back(call("api_get_games"));

    auto url = call("app_website_url");
    EXPECT_TRUE(url->answered());  // before dispatch returned
    EXPECT_EQ(*url->value(), "https://example.test");
    EXPECT_FALSE(busy.front()->answered());
    release.count_down();
    state.tasks->wait_idle();
    EXPECT_TRUE(busy.back()->answered());
}

TEST(CommandRegistry, TableOrderAcrossSubsystems) {
    core::CommandRegistry registry = core::build_command_registry();
    std::vector<std::string> names;
    for (const auto& c : registry.commands()) names.push_back(c.name);
    auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    const std::vector<std::string> app_order = {"app_update_context", "api_get_installed_versions",
                                                "api_set_download_dir", "api_get_download_dir", "app_website_url",
                                                "app_quit"};
    for (std::size_t i = 0; i + 1 < app_order.size(); ++i) EXPECT_LT(pos(app_order[i]), pos(app_order[i + 1]));
    EXPECT_LT(pos("app_quit"), static_cast<std::ptrdiff_t>(names.size()));
    for (const auto& n : names) {
        EXPECT_GE(n.size(), 8u) << n;
        EXPECT_LE(n.size(), 30u) << n;
    }
    ASSERT_NE(registry.find("app_website_url"), nullptr);
    EXPECT_TRUE(registry.find("app_website_url")->synchronous);
    EXPECT_FALSE(registry.find("app_quit")->synchronous);
}

TEST(Sleep, StopCutsTheSleepShort) {
    std::stop_source stop;
    EXPECT_TRUE(core::sleep_for(stop.get_token(), std::chrono::milliseconds(1)));
    auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    EXPECT_FALSE(core::sleep_for(stop.get_token(), std::chrono::seconds(30)));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(core::sleep_for(stop.get_token(), std::chrono::seconds(30)));
}

TEST(TaskRunner, DestructorStopsAndWaitsForTasks) {
    std::atomic<bool> finished{false};
    {
        core::TaskRunner runner;
        runner.spawn([&](std::stop_token token) {
            core::sleep_for(token, std::chrono::seconds(30));
            finished = true;
        });
        EXPECT_EQ(runner.running(), 1u);
    }
    EXPECT_TRUE(finished);
}
