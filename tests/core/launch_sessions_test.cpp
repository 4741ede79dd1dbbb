/*
 * Drives game launches against a fake service and a real test game process, then checks the
 * requests the service received, the state's map of running sessions and the record file on disk.
 * The game is steered through its install directory: it writes game-run.log there when it starts
 * and ends once a file named quit appears. A killed launcher is imitated by emptying the old
 * state's map, so its background tasks fall silent, and building a new state on the same config
 * path. The tests that use no fixture exercise the record reader, the execute-bit helper and the
 * retry helper directly. Most of the effects come from background tasks, so tests poll for a
 * condition, wait until the tasks are idle and then count requests again.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "core/install/installer.hpp"
#include "common/process.hpp"
#include "core/launch/launcher.hpp"
#include "core/launch/play_sessions.hpp"
#include "core/launch/session_records.hpp"
#include "games_test_fixture.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace games_test;
using namespace std::chrono_literals;

// Each test begins with version 1.2.0 of one game installed, short timings and an empty request
// log. A test may launch the game several times, but all those processes share one install
// directory and so one quit file and one log.
class LaunchSessions : public GamesFixture {
protected:
    void SetUp() override {
        GamesFixture::SetUp();
        // Heartbeats come every 60 ms so that tests see them quickly. With a unit of 10 ms the
        // pauses between three attempts are 10 ms and 20 ms.
        state->play_session_timings = {.heartbeat_interval = 60ms, .retry_pause_unit = 10ms};
        ASSERT_TRUE(core::install_version(*state, {fake::kEmberTrailId, fake::kEmberLiveSlug, "1.2.0"}, {}));
        // The install talks to the same service, so its requests have to go before a test counts
        // its own or expects none at all.
        service.clear_requests();
    }
    // Ends a game that the test left running, either because an assertion returned early or
    // because the test, like HeartbeatsWhileRunning, does not quit it itself. This has to come
    // before the base class tears down.
    void TearDown() override {
        quit_game();
        GamesFixture::TearDown();
    }

    fs::path game_dir() const { return downloads() / fake::kEmberLiveSlug; }
    fs::path executable() const { return game_dir() / fake::kTestGameExecutable; }
    // The file stays after the game has ended, and it would end the next game started here as
    // well. Tests that launch again after a quit remove it first.
    void quit_game() { write_text(game_dir() / "quit", ""); }
    // What the test game wrote about how it was started, once it has written it.
    std::string game_log() {
        // Waits for at most 200 x 10 ms = 2 s. A log left by an earlier run satisfies the wait at
        // once, so tests remove it before a second launch whose output they want to see.
        for (int i = 0; i < 200 && !fs::exists(game_dir() / "game-run.log"); ++i) std::this_thread::sleep_for(10ms);
        return read_file(game_dir() / "game-run.log");
    }
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        // The steady clock keeps the limit right even if the system time is changed during the
        // wait.
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        // One last look after the deadline, so a condition that came true during the final sleep
        // still counts.
        return done();
    }
    // A launcher started afresh on the same files, as the start does it (the killed one's map and
    // tasks play no part any more).
    void restart() {
        // Tests that kept a copy of the old state pointer can still wait for the old launcher's
        // tasks after this.
        make_state(state->config_path);
        *state->config.lock() = *core::load_config(state->config_path);
        // The timings belong to the state and not to the config file, so the fresh state needs
        // them again, and before adoption begins heartbeats for the games it finds.
        state->play_session_timings = {.heartbeat_interval = 60ms, .retry_pause_unit = 10ms};
        // The inner call runs first: games that still run are adopted, and its result is handed on
        // to the step that ends the sessions of games that are gone. Both have done their work on
        // the records when this returns, so callers check the outcome without polling.
        core::end_recorded_sessions(*state, core::adopt_recorded_games(*state));
    }
    // Derived from the config path, which restart() keeps, so the next launcher finds the records
    // of the one before.
    fs::path records_file() const { return core::session_records_path(state->config_path); }
    std::vector<core::SessionRecord> records() const { return core::read_session_records(records_file()).records; }
    // Counts stops of the newest session only, because the id is looked up again on each call.
    // Tests with two sessions save the ids and spell out the paths.
    std::size_t stops() const { return service.requests_to("POST", stop_path()).size(); }
    std::string stop_path() const { return "/api/playtime/stop/" + std::to_string(session_id()); }
    // The newest session the fake service has opened, or -1 if there is none; stop_path() then
    // ends in /-1.
    std::int64_t session_id() const {
        auto sessions = service.play_sessions();
        return sessions.empty() ? -1 : sessions.back().id;
    }
};

TEST_F(LaunchSessions, StartsGameInInstallDirWithTicket) {
    ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));
    // The map goes from game id to the session id the service gave out, and it is filled by the
    // time launch_game returns.
    EXPECT_EQ(state->play_sessions.copy(), (std::map<std::int64_t, std::int64_t>{{fake::kEmberTrailId, session_id()}}));
    const std::string log = game_log();
    // The newline belongs to each needle, so a value has to match up to its end and a longer path
    // or ticket does not pass.
    EXPECT_NE(log.find("cwd=" + game_dir().string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("KESTRUM_API_URL=" + service.base_url() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("KESTRUM_TICKET=" + service.play_sessions().back().ticket + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("args=\n"), std::string::npos) << log;

    // The first process is still running, so the entry in the map turns the second launch away.
    auto again = core::launch_game(*state, fake::kEmberTrailId);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Das Spiel läuft bereits");

    quit_game();
    // The stop request and the removal from the map are awaited together, so the test does not
    // depend on which comes first.
    ASSERT_TRUE(wait_until([&] { return stops() == 1 && state->play_sessions.copy().empty(); }));
    ASSERT_TRUE(state->tasks->wait_idle_for(5s));
    // Counted again after the tasks are idle: a second stop sent late by another task would show
    // up here.
    EXPECT_EQ(stops(), 1u);
}

TEST_F(LaunchSessions, TicketDecidesBothVariables) {
    // The launcher's own values never reach a game started without a ticket.
    // Nor those of the launcher's AppImage: a game's own updater would take the launcher's file for its own.
    static constexpr const char* kAppImageVariables[] = {"APPIMAGE", "APPDIR", "ARGV0", "OWD",
                                                         "APPIMAGE_EXTRACT_AND_RUN", "KESTRUM_APPIMAGE_RUNTIME_PID"};
    // Set in the constructor and removed in the destructor, so the variables also go when a failed
    // ASSERT returns from the test early. Left behind, they would be inherited by games started in
    // later tests of this process.
    struct Inherited {
        Inherited() {
            ::setenv("KESTRUM_API_URL", "http://inherited.test", 1);
            ::setenv("KESTRUM_TICKET", "inherited-ticket", 1);
            for (const char* name : kAppImageVariables) ::setenv(name, "/home/p/Kestrum.AppImage", 1);
        }
        ~Inherited() {
            ::unsetenv("KESTRUM_API_URL");
            ::unsetenv("KESTRUM_TICKET");
            for (const char* name : kAppImageVariables) ::unsetenv(name);
        }
    } inherited;
    struct Case {
        const char* what;
        const char* ticket_json;  // nullptr: no key
        // No value means that neither variable may reach the game. An empty string is still a
        // ticket: both variables are set, and the ticket one is empty.
        std::optional<std::string> ticket;
    } cases[] = {
        {"null ticket", "null", std::nullopt},
        {"no ticket key", nullptr, std::nullopt},
        {"empty ticket", R"("")", ""},
        {"a ticket", R"("t-1")", "t-1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The object is left open here and closed when the override is registered. The null case
        // becomes {"sessionId":9001,...,"gameTicket":null}, while the case without a key ends
        // after startTime.
        std::string body = R"({"sessionId":9001,"startTime":"2024-01-01T00:00:00Z")";
        if (c.ticket_json) body += std::string(R"(,"gameTicket":)") + c.ticket_json;
        service.override("POST", "/api/playtime/start", {.body = body + "}"});
        ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));
        const std::string log = game_log();
        if (c.ticket) {
            EXPECT_NE(log.find("KESTRUM_API_URL=" + service.base_url() + "\n"), std::string::npos) << log;
            EXPECT_NE(log.find("KESTRUM_TICKET=" + *c.ticket + "\n"), std::string::npos) << log;
        } else {
            // The bare prefix also catches KESTRUM_APPIMAGE_RUNTIME_PID, so nothing with this
            // prefix may get through when there is no ticket.
            EXPECT_EQ(log.find("KESTRUM_"), std::string::npos) << log;
        }
        for (const char* name : kAppImageVariables)
            EXPECT_EQ(log.find(std::string(name) + "="), std::string::npos) << log;
        quit_game();
        ASSERT_TRUE(wait_until([&] { return state->play_sessions.copy().empty(); }));
        ASSERT_TRUE(state->tasks->wait_idle_for(5s));
        // Both files have to go before the next case: the quit file would end the next game, and
        // the old log would be read in place of the new one.
        fs::remove(game_dir() / "quit");
        fs::remove(game_dir() / "game-run.log");
    }
}

TEST_F(LaunchSessions, ServiceRefusalsEndTheLaunchWithOneMessage) {
    const std::string authorize = std::string("/api/games/versions/") + fake::kEmberLiveSlug + "/authorize";
    const std::string start = "/api/playtime/start";
    const std::string expired = "Sitzung abgelaufen. Bitte melde dich erneut an.";
    auto version = *service.version(fake::kEmberLiveSlug);
    // Only this key is taken out of a valid version, so the refusal can come from nothing else in
    // the answer.
    version.erase("launchExecutable");
    const std::string no_executable = nlohmann::ordered_json{{"username", "tester"}, {"version", version}}.dump();
    struct Case {
        const char* what;
        std::string path;
        fake::Override answer;
        std::string message;
        // Shows how far the launch got: 0 if it ended at the authorization, 1 if the start request
        // went out and its answer was refused.
        std::size_t starts;  // start-session requests sent
    } cases[] = {
        {"authorization 401", authorize, {.status = 401}, expired, 0},
        {"authorization without version", authorize, {.body = R"({"username":"tester"})"},
         "Launch authorization response did not include a version", 0},
        {"version without executable", authorize, {.body = no_executable},
         "Game version response is missing a launch executable", 0},
        {"session start 401", start, {.status = 401}, expired, 1},
        {"session without id", start, {.body = R"({"gameTicket":"t"})"},
         "Start session response did not include a sessionId", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the 401 on authorization from the first case would still answer, and the
        // session start cases would never get as far as their own request.
        service.clear_overrides();
        service.clear_requests();
        service.override(c.path == start ? "POST" : "GET", c.path, c.answer);
        auto result = core::launch_game(*state, fake::kEmberTrailId);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
        EXPECT_EQ(count("POST", start), c.starts);
        EXPECT_TRUE(state->play_sessions.copy().empty());
        EXPECT_FALSE(fs::exists(game_dir() / "game-run.log"));
    }
}

TEST_F(LaunchSessions, RefusalsSendNothing) {
    // An entry in the map is enough to count as running; no process has to exist for it.
    state->play_sessions.lock()->emplace(fake::kEmberTrailId, 5);
    auto running = core::launch_game(*state, fake::kEmberTrailId);
    ASSERT_FALSE(running);
    EXPECT_EQ(running.error(), "Das Spiel läuft bereits");
    // Cleared so that the next launch gets past the check for a running game and reaches the one
    // for an install.
    state->play_sessions.lock()->clear();

    // The server is compared as written: the same address with a slash at the end counts as
    // another server, and the install does not belong to the current one.
    state->config.lock()->installs.at(0).server = service.base_url() + "/";
    auto elsewhere = core::launch_game(*state, fake::kEmberTrailId);
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error(), "Spiel ist nicht installiert");
    // Covers both launches above, since the log was last cleared in SetUp.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(LaunchSessions, ExecutableWithoutExecuteBitGets0755) {
    ::chmod(executable().c_str(), 0644);
    ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));
    struct stat st {};
    ASSERT_EQ(::stat(executable().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions together with
    // setuid, setgid and sticky, so none of these may have been added.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// One execute bit for anyone is enough to leave a mode alone: 0611 has them for group and others
// but not for the owner, and it stays. With none, the mode becomes exactly 0755, so 0600 also
// gains read for group and others.
TEST(LaunchExecuteBit, OnlyModesWithoutAnyExecuteBitChange) {
    const test_support::TempDir dir("mode");
    const fs::path file = dir / "game";
    write_text(file, "#!/bin/sh\n");
    struct Case {
        mode_t before, after;
    } cases[] = {{0644, 0755}, {0600, 0755}, {0744, 0744}, {0611, 0611}, {0700, 0700}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.before);
        ::chmod(file.c_str(), c.before);
        common::ensure_executable(file);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
    }
    common::ensure_executable(dir / "missing");  // no error, no file
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(LaunchSessions, FailedStartStopsTheSessionOnce) {
    // The config still lists the install, so the launch is authorized and opens a session before
    // starting the process fails.
    fs::remove(executable());
    auto result = core::launch_game(*state, fake::kEmberTrailId);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Spielprozess konnte nicht gestartet werden: No such file or directory");
    // Read without polling: the session opened for the failed start has to be stopped before
    // launch_game returns.
    EXPECT_EQ(stops(), 1u);
    EXPECT_TRUE(state->play_sessions.copy().empty());
}

TEST_F(LaunchSessions, UnsafeLaunchExecutableOpensNoSession) {
    // "\u0000" is legal JSON; the start would cut the name there and run the file before it.
    for (const std::string& executable : {std::string("../escape.sh"), std::string(fake::kTestGameExecutable) + '\0' + "junk"}) {
        // PrintToString escapes the zero byte, so the trace shows the whole name of the second
        // case.
        SCOPED_TRACE(testing::PrintToString(executable));
        auto version = *service.version(fake::kEmberLiveSlug);
        version["launchExecutable"] = executable;
        nlohmann::ordered_json body{{"username", "tester"}, {"version", version}};
        service.override("GET", std::string("/api/games/versions/") + fake::kEmberLiveSlug + "/authorize",
                         {.body = body.dump()});
        auto result = core::launch_game(*state, fake::kEmberTrailId);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Manifest enthält einen ungültigen Dateipfad");
        // The path is checked after the authorization and before the session start, so there is no
        // session left to close.
        EXPECT_EQ(count("POST", "/api/playtime/start"), 0u);
        EXPECT_FALSE(fs::exists(game_dir() / "game-run.log"));
    }
}

TEST_F(LaunchSessions, HeartbeatRetriesTwiceThenWarns) {
    // An interval ten times the pause below, so a busy machine does not reach the next cycle.
    state->play_session_timings = {.heartbeat_interval = 1500ms, .retry_pause_unit = 10ms};
    ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));
    const std::string id = std::to_string(session_id());
    // The answer registered for this path has status 200 but a body that is not JSON. That counts
    // as a failed attempt, so the retries are not limited to error statuses.
    const std::string heartbeat = "/api/playtime/heartbeat/" + id;
    // Slow answers: each attempt's warning comes well after its request reached the service.
    service.override("POST", heartbeat, {.status = 200, .body = "not json", .content_type = "text/plain", .delay = 300ms});
    const std::string gave_up = "Warnung: Heartbeat für Sitzung " + id + " fehlgeschlagen: ";
    // This capture can be read while it is still running, which the polling below needs. The one
    // in gtest gives out its text only when it ends.
    test_support::StderrCapture captured;
    // Three answers of 300 ms and pauses of 10 ms and 20 ms make about 0.93 s on top of the 1.5 s
    // interval, so the 20 s limit only matters on a very slow machine.
    ASSERT_TRUE(wait_until([&] { return captured.text().find(gave_up) != std::string::npos; }, 20s)) << captured.text();
    const std::string err = captured.text();
    // The next cycle starts one interval after the warning.
    EXPECT_EQ(count("POST", heartbeat), 3u);
    // Counts in the saved copy of the text, so output that arrives later cannot change the
    // numbers.
    auto occurrences = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto pos = err.find(needle); pos != std::string::npos; pos = err.find(needle, pos + 1)) ++n;
        return n;
    };
    EXPECT_EQ(occurrences("Warnung: Versuch 1 fehlgeschlagen, wiederhole: "), 1u) << err;
    EXPECT_EQ(occurrences("Warnung: Versuch 2 fehlgeschlagen, wiederhole: "), 1u) << err;
    EXPECT_EQ(occurrences(gave_up), 1u) << err;
    EXPECT_EQ(state->play_sessions.copy().size(), 1u);  // a failed heartbeat leaves the session open
}

TEST_F(LaunchSessions, HeartbeatsWhileRunning) {
    ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));
    // The check for an empty list comes first because back() on an empty vector is undefined.
    ASSERT_TRUE(wait_until([&] { return !service.play_sessions().empty() && service.play_sessions().back().heartbeats >= 2; }));
}

TEST_F(LaunchSessions, StopOf404IsTriedThreeTimes) {
    ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));
    // Registered after the launch because the path contains the session id, which exists only from
    // then on.
    service.override("POST", stop_path(), {.status = 404, .body = "", .content_type = ""});
    testing::internal::CaptureStderr();
    quit_game();
    // Waits for all tasks to finish before the capture ends, since the warning is written by a
    // background task after its last attempt.
    ASSERT_TRUE(wait_until([&] { return state->tasks->running() == 0; }));
    const std::string err = testing::internal::GetCapturedStderr();
    // A 404 is not taken to mean that the session is already closed; it is retried like any other
    // failure.
    EXPECT_EQ(stops(), 3u);
    EXPECT_NE(err.find("Warnung: Spielsitzung " + std::to_string(session_id()) + " konnte nicht beendet werden: "),
              std::string::npos)
        << err;
}

TEST_F(LaunchSessions, StopAllLeavesGamesRunningAndSendsOneStop) {
    ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));
    const std::string log = game_log();
    const auto at = log.find("pid=");
    ASSERT_NE(at, std::string::npos) << log;
    // Skips the four characters of "pid=" and reads digits up to the end of the line.
    const pid_t pid = std::stoi(log.substr(at + 4));
    core::stop_play_sessions(*state);
    EXPECT_TRUE(state->play_sessions.copy().empty());
    // Sent by the time stop_play_sessions returns, so no wait is needed.
    EXPECT_EQ(stops(), 1u);
    // Longer than the heartbeat interval of 60 ms, so the background tasks get a turn in which
    // they could wrongly send something.
    std::this_thread::sleep_for(100ms);
    // Signal 0 delivers nothing; kill then only reports whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);  // the game keeps running
    EXPECT_EQ(stops(), 1u);

    quit_game();
    ASSERT_TRUE(state->tasks->wait_idle_for(5s));  // heartbeat task ended at its check
    EXPECT_EQ(stops(), 1u);
    EXPECT_EQ(count("POST", "/api/playtime/heartbeat/" + std::to_string(session_id())), 0u);
}

TEST_F(LaunchSessions, OldWatcherLeavesNewerSessionAlone) {
    ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));
    const std::int64_t first = session_id();
    game_log();
    // This empties the map but leaves the process and its watcher alive, which is what lets the
    // same game be launched a second time below.
    core::stop_play_sessions(*state);  // sign-out while the game runs
    // Without this the next game_log() would return at once on the first process's log, and quit
    // might come before the second one is up.
    fs::remove(game_dir() / "game-run.log");
    ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));  // a second process of the same game
    const std::int64_t second = session_id();
    ASSERT_NE(first, second);
    game_log();
    quit_game();  // both processes end
    ASSERT_TRUE(wait_until([&] { return state->play_sessions.copy().empty(); }));
    ASSERT_TRUE(state->tasks->wait_idle_for(5s));
    // The one stop of the first session came from the sign-out. When its process ends, its watcher
    // finds another session id in the map, so it neither sends a second stop nor removes the newer
    // entry; the newer watcher does that for its own session.
    EXPECT_EQ(service.requests_to("POST", "/api/playtime/stop/" + std::to_string(first)).size(), 1u);
    EXPECT_EQ(service.requests_to("POST", "/api/playtime/stop/" + std::to_string(second)).size(), 1u);
}

TEST_F(LaunchSessions, GameOfAKilledLauncherIsKnownToTheNextOne) {
    // This local hides the fixture's records(), which is why the calls below go through this->.
    const fs::path records = records_file();
    ::setenv("KESTRUM_TEST_GAME_RECORDS", records.c_str(), 1);
    // The variable is set just around the launch, for the test game to inherit. It tells the game
    // which file to copy to records-at-start.json as soon as it runs.
    auto launched = core::launch_game(*state, fake::kEmberTrailId);
    ::unsetenv("KESTRUM_TEST_GAME_RECORDS");
    ASSERT_TRUE(launched);
    auto recorded = this->records();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].session_id, session_id());
    EXPECT_EQ(recorded[0].path, game_dir());
    EXPECT_TRUE(core::record_alive(recorded[0]));
    // A kill can land the moment the game runs: by then its record is on disk.
    game_log();
    // The copy was made by the game itself, so equality shows that the record was complete before
    // the game's own code began.
    EXPECT_EQ(core::read_session_records(game_dir() / "records-at-start.json").records, recorded);

    // The launcher is gone without a word.
    auto killed = state;
    // With its entry gone the old watcher sends no stop and leaves the record alone. Otherwise
    // both launchers would react to the end of the game.
    killed->play_sessions.lock()->clear();
    restart();
    auto again = core::launch_game(*state, fake::kEmberTrailId);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Das Spiel läuft bereits");
    EXPECT_TRUE(wait_until([&] { return service.requests_to("POST", "/api/playtime/heartbeat/" + std::to_string(session_id())).size() > 0; }));
    EXPECT_EQ(stops(), 0u);

    quit_game();
    ASSERT_TRUE(wait_until([&] { return stops() == 1 && state->play_sessions.copy().empty(); }));
    ASSERT_TRUE(state->tasks->wait_idle_for(5s));
    // Both launchers' tasks have to be idle before the last count, or a late stop from the old one
    // could be missed.
    ASSERT_TRUE(killed->tasks->wait_idle_for(5s));
    EXPECT_EQ(stops(), 1u);
    EXPECT_TRUE(this->records().empty());
}

TEST_F(LaunchSessions, SessionOfAGameThatEndedUnwatchedIsEndedAtStart) {
    ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));
    const auto id = session_id();
    auto killed = state;
    killed->play_sessions.lock()->clear();
    quit_game();
    // The old watcher sees the game end but does nothing about it, so the session stays open at
    // the service and its record stays on disk.
    ASSERT_TRUE(killed->tasks->wait_idle_for(5s));
    ASSERT_EQ(stops(), 0u);
    // A record of another server is left for a launcher of that server.
    auto recorded = records();
    ASSERT_EQ(recorded.size(), 1u);
    // Shares pid and start time with the game that has ended, so this process is gone too. Only
    // the server differs, and that alone must keep the record.
    recorded.push_back({"http://other", 9, 77, recorded[0].pid, recorded[0].process_start, game_dir()});
    ASSERT_TRUE(core::store_session_records(records_file(), recorded));

    restart();
    EXPECT_EQ(service.requests_to("POST", "/api/playtime/stop/" + std::to_string(id)).size(), 1u);
    EXPECT_TRUE(state->play_sessions.copy().empty());
    auto left = records();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].server, "http://other");
}

TEST_F(LaunchSessions, SpoiledRecordFileIsKeptAsideAndItsRunningGameIsNotStartedAgain) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
    } cases[] = {
        {"garbage", [](const fs::path& f) { write_text(f, "\x01garbage{"); }},
        {"65 MiB of padding", [](const fs::path& f) { write_text(f, read_file(f) + std::string(65 << 20, ' ')); }},
        {"a directory", [](const fs::path& f) {
             // A directory with something in it can neither be replaced by renaming a file over it
             // nor be removed with a plain remove.
             fs::remove(f);
             fs::create_directories(f / "inside");
         }},
    };
    int copies = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.clear_requests();
        ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));
        // Saved now because the spoiled file was the only place where the next launcher could have
        // read it.
        const std::int64_t lost = session_id();
        game_log();
        auto killed = state;
        killed->play_sessions.lock()->clear();
        c.spoil(records_file());

        test_support::StderrCapture captured;
        restart();
        const std::string err = captured.text();
        fs::path aside = records_file();
        aside += ".unreadable";
        // The names of the three cases are .unreadable, .unreadable.1 and .unreadable.2.
        if (copies > 0) aside += "." + std::to_string(copies);
        ++copies;
        EXPECT_NE(err.find("Warnung: Spielsitzungen konnten nicht gelesen werden: "), std::string::npos) << err;
        EXPECT_NE(err.find("Warnung: Unlesbare Spielsitzungen wurden nach " + aside.native() + " verschoben\n"),
                  std::string::npos) << err;
        EXPECT_TRUE(fs::exists(aside));  // never over the copy kept before it

        // The game runs from its install directory: it is not started a second time, and its tree stays.
        auto again = core::launch_game(*state, fake::kEmberTrailId);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "Das Spiel läuft bereits");
        EXPECT_TRUE(core::tree_used_by_recorded_game(*state, game_dir()));
        auto kept = records();
        ASSERT_FALSE(kept.empty());
        // The record is rebuilt from the running process, which reveals its directory but not its
        // session, so the id is empty.
        EXPECT_FALSE(kept[0].session_id);
        EXPECT_EQ(kept[0].path, game_dir());

        // Once it has ended, it starts again; the lost session's id went with the spoiled file.
        quit_game();
        ASSERT_TRUE(killed->tasks->wait_idle_for(5s));
        ASSERT_TRUE(wait_until([&] { return !core::record_alive(kept[0]); }));
        fs::remove(game_dir() / "quit");
        fs::remove(game_dir() / "game-run.log");
        ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));
        EXPECT_EQ(service.requests_to("POST", "/api/playtime/stop/" + std::to_string(lost)).size(), 0u);
        game_log();
        quit_game();
        ASSERT_TRUE(wait_until([&] { return state->play_sessions.copy().empty(); }));
        ASSERT_TRUE(state->tasks->wait_idle_for(5s));
        // The record without a session id has to be gone as well, not just the one of the second
        // launch.
        EXPECT_TRUE(records().empty());
        fs::remove(game_dir() / "quit");
        fs::remove(game_dir() / "game-run.log");
    }
}

TEST_F(LaunchSessions, RecordsOfOtherLaunchersAreNeverDropped) {
    // 1,101 open sessions of another server: each stays for a launcher of that server.
    std::vector<core::SessionRecord> others;
    // Each record names this test process, which is alive, and has its own game and session id:
    // the first is game 1 with session 10001, the last game 1101 with session 11101.
    for (std::int64_t i = 1; i <= 1101; ++i)
        others.push_back({"http://other", i, 10'000 + i, ::getpid(), *core::process_start_time(::getpid()), "/elsewhere"});
    ASSERT_TRUE(core::store_session_records(records_file(), others));
    ASSERT_TRUE(core::launch_game(*state, fake::kEmberTrailId));
    EXPECT_EQ(records().size(), 1102u);
    game_log();
    quit_game();
    ASSERT_TRUE(wait_until([&] { return state->play_sessions.copy().empty(); }));
    ASSERT_TRUE(state->tasks->wait_idle_for(5s));
    // Compares content and order, so adding and removing the game's record must leave the others
    // exactly as they were.
    EXPECT_EQ(records(), others);
}

TEST_F(LaunchSessions, GameWhoseRecordCannotBeStoredIsNotStarted) {
    // Records are written to this name first and then renamed into place, so a directory here
    // makes the store fail.
    const fs::path tmp = records_file().native() + ".tmp";
    // A file one record short of the reader's cap.
    auto nearly_full = [&] {
        core::SessionRecord other{"http://other", 1, 2, ::getpid(), *core::process_start_time(::getpid()), "/"};
        ASSERT_TRUE(core::store_session_records(records_file(), {other}));
        // Each 'p' adds one byte, so the file ends 40 bytes short of 1 MiB. If it had 140 bytes,
        // the path grows by 1,048,576 - 40 - 140 = 1,048,396 and the file comes to 1,048,536.
        // Another record does not fit in the rest, as its key names alone take more than 40 bytes.
        other.path += std::string((1 << 20) - 40 - fs::file_size(records_file()), 'p');
        ASSERT_TRUE(core::store_session_records(records_file(), {other}));
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string reason;
    } cases[] = {
        {"the temporary is a directory", [&] { fs::create_directories(tmp / "x"); }, "Is a directory"},
        {"the file is full", nearly_full, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.clear_requests();
        c.prepare();
        // Taken after the preparation, so the large record of the second case is part of what must
        // survive the failed launch.
        const auto before = records();
        auto launched = core::launch_game(*state, fake::kEmberTrailId);
        ASSERT_FALSE(launched);
        EXPECT_EQ(launched.error(), "Spielsitzung konnte nicht gespeichert werden: " + c.reason);
        // The record contains the session id, so the session is already open when the store fails
        // and has to be closed again.
        EXPECT_EQ(stops(), 1u);
        EXPECT_TRUE(state->play_sessions.copy().empty());
        EXPECT_EQ(records(), before);
        // The record also needs the child's pid and start time, so the child exists before the
        // store. The pause gives it time to write its log if it had been let go by mistake.
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(fs::exists(game_dir() / "game-run.log"));  // the held child never ran it
        // Clears both leftovers whichever case ran; removing a path that does not exist is no
        // error here.
        fs::remove_all(tmp);
        fs::remove(records_file());
    }
}

TEST(SessionRecords, OneBadEntryCostsOnlyItselfAndSpoilsTheFile) {
    test_support::TempDir dir{"records"};
    const fs::path file = dir.path / "play_sessions.json";
    const std::string good = R"({"server":"s","gameId":1,"sessionId":2,"pid":4,"processStart":3,"path":"/x"})";
    // The same record as the JSON above, with the fields in the order server, game, session, pid,
    // process start, path.
    const core::SessionRecord good_record{"s", 1, 2, 4, 3, "/x"};
    const std::string big(1 << 20, ' ');
    // The count and the flag are independent. A good entry beside {"gameId":1} gives one record
    // and a spoiled file. An entry also fails on a negative pid, a fractional id or a repeated
    // key. If the outer JSON does not close, even a complete entry inside it is lost.
    struct Case {
        std::string text;
        std::size_t records;
        bool spoiled;
    } cases[] = {
        {R"({"sessions":[]})", 0, false},
        {"{\"sessions\":[" + good + "]}", 1, false},
        // Every entry that reads is kept, whatever its neighbours hold.
        {"{\"sessions\":[{\"gameId\":1}," + good + "]}", 1, true},
        {"{\"sessions\":[" + good + R"(,{"server":"s","gameId":1,"sessionId":2,"pid":-1,"processStart":3,"path":"/x"}]})", 1, true},
        {"{\"sessions\":[" + good + R"(,{"server":"s","gameId":1.5,"sessionId":2,"pid":4,"processStart":3,"path":"/x"}]})", 1, true},
        {"{\"sessions\":[7,[1,[2]]," + good + R"(,{"server":{"a":[1]},"pid":"x"}]})", 1, true},
        {"{\"sessions\":[" + good + R"(,{"server":"s","server":"t","gameId":1,"sessionId":2,"pid":4,"processStart":3,"path":"/x"}]})", 1, true},
        // Whole files that do not read.
        {"", 0, true},
        {"[]", 0, true},
        {"not json", 0, true},
        {R"({"sessions":{}})", 0, true},
        {"{\"sessions\":[" + good + "]", 0, true},
        {"{\"sessions\":[" + good + "]}" + big, 1, false},  // padding costs nothing
        {"{\"sessions\":[" + good + "]}" + std::string(65 << 20, ' '), 0, true},
    };
    for (const auto& c : cases) {
        // Shortened because one of the texts is more than 65 MiB long.
        SCOPED_TRACE(c.text.substr(0, 200));
        write_text(file, c.text);
        auto loaded = core::read_session_records(file);
        EXPECT_EQ(loaded.records.size(), c.records);
        // The size is checked again because a failed EXPECT does not stop the test, and index 0 of
        // an empty vector would be undefined.
        if (c.records == 1 && loaded.records.size() == 1) {
            EXPECT_EQ(loaded.records[0], good_record);
        }
        EXPECT_EQ(loaded.spoiled.has_value(), c.spoiled);
    }
    fs::remove(file);
    fs::create_directory(file);
    // The flag carries the reason as text, so it can be compared with the message directly.
    EXPECT_EQ(core::read_session_records(file).spoiled, "not a regular file");
    fs::remove(file);
    EXPECT_FALSE(core::read_session_records(file).spoiled);  // missing: no records, nothing to say

    // A pid that is running but started at another time is a later process: not the game.
    const core::SessionRecord self{"s", 1, 2, ::getpid(), *core::process_start_time(::getpid()) + 1, "/x"};
    EXPECT_FALSE(core::record_alive(self));
    const core::SessionRecord unknown{"s", 1, std::nullopt, ::getpid(), *core::process_start_time(::getpid()), "/y"};
    // Storing does not filter: the record that is not alive and the one without a session id both
    // come back unchanged.
    ASSERT_TRUE(core::store_session_records(file, {self, unknown}));
    EXPECT_EQ(core::read_session_records(file).records, (std::vector<core::SessionRecord>{self, unknown}));
    // Cut between the two renames of a keep-aside: the complete temporary holds the records.
    fs::rename(file, dir.path / "play_sessions.json.tmp");
    EXPECT_EQ(core::read_session_records(file).records, (std::vector<core::SessionRecord>{self, unknown}));
    // The main file is still missing at this point, so the reader turns to the temporary. A broken
    // temporary counts as absent and does not mark the records as spoiled.
    write_text(dir.path / "play_sessions.json.tmp", "{\"sessions\":[" + good);  // one cut short: no records
    EXPECT_FALSE(core::read_session_records(file).spoiled);
    EXPECT_TRUE(core::read_session_records(file).records.empty());

    // A record being added when a kill came counts; one cut short (or lost to a power cut) does not.
    ASSERT_TRUE(core::store_session_records(file, {self}));
    const std::string pending = R"({"server":"s","gameId":1,"sessionId":5,"pid":4,"processStart":3,"path":"/x"})";
    write_text(dir.path / "play_sessions.json.pending", "{\"sessions\":[" + pending + "]}");
    // The pending record comes after those of the main file.
    EXPECT_EQ(core::read_session_records(file).records,
              (std::vector<core::SessionRecord>{self, {"s", 1, 5, 4, 3, "/x"}}));
    write_text(dir.path / "play_sessions.json.pending", "{\"sessions\":[" + good);
    EXPECT_EQ(core::read_session_records(file).records, std::vector<core::SessionRecord>{self});
    EXPECT_FALSE(core::read_session_records(file).spoiled);
}

TEST(PlaySessionRetry, ThreeAttemptsWithGrowingPauses) {
    std::vector<std::chrono::steady_clock::time_point> calls;
    testing::internal::CaptureStderr();
    // with_retry runs the function on the calling thread and sleeps in between, so the vector
    // needs no lock and is complete when the call returns.
    auto result = core::with_retry([&]() -> api_client::ApiResult<void> {
        calls.push_back(std::chrono::steady_clock::now());
        return common::err(api_client::ErrorChain(std::string("attempt ") + std::to_string(calls.size())));
    }, 20ms);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    // The caller gets the error of the last attempt; the earlier ones appear only in the warnings.
    EXPECT_EQ(result.error().text(), "attempt 3");
    ASSERT_EQ(calls.size(), 3u);
    // The second pause is twice the first: 20 ms, then 40 ms. Only lower bounds are checked,
    // because a busy machine can stretch a pause but not shorten it.
    EXPECT_GE(calls[1] - calls[0], 20ms);
    EXPECT_GE(calls[2] - calls[1], 40ms);
    // The third failure writes no warning, as nothing is repeated after it. Reporting it is left
    // to the caller.
    EXPECT_EQ(err,
              "Warnung: Versuch 1 fehlgeschlagen, wiederhole: attempt 1\n"
              "Warnung: Versuch 2 fehlgeschlagen, wiederhole: attempt 2\n");

    // A success ends the loop: the first call fails, the second succeeds, and there is no third.
    int runs = 0;
    auto second_time = core::with_retry([&]() -> api_client::ApiResult<void> {
        if (++runs == 1) return common::err(api_client::ErrorChain(std::string("once")));
        return {};
    }, 20ms);
    EXPECT_TRUE(second_time);
    EXPECT_EQ(runs, 2);
}

}  // namespace
