// Serves the fake platform service with its sample data until SIGINT or SIGTERM.
//   kestrum-fake-service [--port N] [--token TOKEN]... [--synthetic SLUG:FILES:BYTES[:GAME_ID]]... [--games N]
//                        [--forum-reason GAME_SLUG:REASON[@BLOCKED_UNTIL]]... [--hostile]
#include "fake_service/fake_service.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace {

// Ends the process with status 2, so callers carry on without a return path. --help comes through
// here as well, so it also prints to stderr and exits with 2.
[[noreturn]] void usage(const char* msg) {
    std::fprintf(stderr,
                 "%s\nusage: kestrum-fake-service [--port N] [--token TOKEN]... "
                 "[--synthetic SLUG:FILES:BYTES[:GAME_ID]]... [--games N] "
                 "[--forum-reason GAME_SLUG:REASON[@BLOCKED_UNTIL]]... [--hostile]\n",
                 msg);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    // Block the stop signals before any thread starts, so only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a socket the client has already closed would otherwise kill the process; with
    // SIGPIPE ignored the write just fails with an error.
    std::signal(SIGPIPE, SIG_IGN);

    fake::FakeService svc;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i onto the value, so the loop does not read it again as an option. The value is
        // taken as it stands, even if it begins with "--".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value for " + a).c_str());
            return argv[++i];
        };
        if (a == "--port") {
            port = std::atoi(value().c_str());
        } else if (a == "--token") {
            svc.set_valid_token(value());
        } else if (a == "--synthetic") {
            std::string arg = value();
            std::string slug;
            unsigned long long files = 0, bytes = 0;
            long long game_id = fake::kEmberTrailId;
            auto c1 = arg.find(':');
            // c2 takes over npos when the first colon is missing, so the one check below covers
            // both.
            auto c2 = c1 == std::string::npos ? c1 : arg.find(':', c1 + 1);
            if (c2 == std::string::npos) usage("--synthetic wants SLUG:FILES:BYTES[:GAME_ID]");
            slug = arg.substr(0, c1);
            files = std::stoull(arg.substr(c1 + 1, c2 - c1 - 1));
            auto c3 = arg.find(':', c2 + 1);
            // For "demo:10:64:2" the colons sit at 4, 7 and 10, so this reads 2 characters from
            // index 8, "64". Without a third colon it reads to the end.
            bytes = std::stoull(arg.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1));
            if (c3 != std::string::npos) game_id = std::stoll(arg.substr(c3 + 1));
            svc.add_synthetic_version(game_id, slug, files, bytes);
        } else if (a == "--games") {
            svc.add_generated_games(std::stoull(value()));
        } else if (a == "--forum-reason") {
            // e.g. ember-trail:BLOCKED@2027-01-01T12:00:00+01:00 or ember-trail:NO_ACCESS
            std::string arg = value();
            auto colon = arg.find(':');
            if (colon == std::string::npos || colon + 1 == arg.size())
                usage("--forum-reason wants GAME_SLUG:REASON[@BLOCKED_UNTIL]");
            // Only the first colon and the first "@" after it split the argument, so the colons
            // inside a timestamp stay in the end of the block.
            auto at = arg.find('@', colon);
            std::optional<std::string> until;
            if (at != std::string::npos) until = arg.substr(at + 1);
            svc.set_forum_reason(arg.substr(0, colon), arg.substr(colon + 1, at == std::string::npos ? at : at - colon - 1),
                                 until);
        } else if (a == "--hostile") {
            svc.use_hostile_data();
        } else if (a == "--help" || a == "-h") {
            usage("Fake platform service with sample data.");
        } else {
            usage(("unknown argument " + a).c_str());
        }
    }
    try {
        svc.start(port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // endl flushes, so a script reading through a pipe gets the address at once. With port 0 this
    // is how it learns which port was picked.
    std::cout << svc.base_url() << std::endl;
    int sig = 0;
    // Holds the main thread here until one of the signals blocked above arrives.
    sigwait(&stop_signals, &sig);
    svc.stop();
    return 0;
}
