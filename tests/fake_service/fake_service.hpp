// In-process fake of the platform service for tests and benchmarks. Never linked into the launcher.
//
// It serves every REST operation below /api/, the OAuth 2 authorize/token pair, cover images and the files
// of each manifest, on 127.0.0.1. Every request is recorded exactly as sent (raw path and query, no
// decoding); per-route overrides let a test force any status, body, delay or broken connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake {

using ordered_json = nlohmann::ordered_json;

struct RecordedRequest {
    std::string method;
    std::string path;   // raw, as sent (still percent-encoded)
    std::string query;  // raw, without the leading "?", "" when none
    std::multimap<std::string, std::string> headers;  // names as sent
    std::string body{};
    // First value of a header, name compared case-insensitively; "" when missing.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

struct Override {
    int status = 200;
    std::string body{};
    std::string content_type = "application/json";  // "" sends no content-type header
    std::chrono::milliseconds delay{0};              // wait before answering
    bool drop_connection = false;                    // close the socket without any answer
    std::optional<size_t> truncate_body_at{};        // announce the full length, send only this many bytes
    // Extras (all default to "off"):
    bool passthrough = false;  // answer with the regular handler; only delay/drop/truncate apply
    int times = -1;            // how many requests it applies to; -1 = until cleared
    std::multimap<std::string, std::string> extra_headers{};
};

// One file of a version's manifest.
struct ManifestFile {
    std::string file_name;  // relative path
    std::string sha256;     // lower-case hex
    uint64_t size = 0;
};

struct PlaySession {
    int64_t id = 0;
    int64_t version_id = 0;
    std::string ticket;
    int heartbeats = 0;
    bool stopped = false;
};

// Fixed sample data (also valid for the executable).
inline constexpr const char* kPresetToken = "test-token-ember";       // always accepted until revoked
inline constexpr const char* kValidUnlockCode = "EMBER-GIFT-2024";    // adds "night-orchard"
inline constexpr const char* kInvalidUnlockCode = "NOPE-0000";        // 404
inline constexpr const char* kUsedUnlockCode = "USED-1111";           // 400 (already redeemed)
inline constexpr int64_t kEmberTrailId = 1;
inline constexpr int64_t kGlassHarborId = 2;
inline constexpr int64_t kNightOrchardId = 3;  // locked until the valid code is redeemed
// Version slugs: "ember-trail-1-2-0" (live, has the test game), "ember-trail-1-3-0-beta" (beta),
// "ember-trail-1-1-0" (live, older), "ember-trail-1-2-0-win" (windows only),
// "glass-harbor-0-9-0" (live), "night-orchard-2-0-0" (live).
inline constexpr const char* kEmberLiveSlug = "ember-trail-1-2-0";
inline constexpr const char* kEmberBetaSlug = "ember-trail-1-3-0-beta";
inline constexpr const char* kEmberOldSlug = "ember-trail-1-1-0";
inline constexpr const char* kEmberWindowsSlug = "ember-trail-1-2-0-win";
inline constexpr const char* kGlassLiveSlug = "glass-harbor-0-9-0";
inline constexpr const char* kNightLiveSlug = "night-orchard-2-0-0";
inline constexpr const char* kTestGameExecutable = "bin/ember-trail.sh";
// Ember Trail's hostile forum thread: its title, as the service sends it (text, never markup), and its id.
inline constexpr const char* kHostileTitle =
    "<script>window.__forumPwned=1</script><img src=x onerror=\"window.__forumPwned=1\"> Feindlicher Titel";
inline constexpr int64_t kHostileThreadId = 90;

class FakeService {
public:
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // Listens on 127.0.0.1; port 0 picks an ephemeral port. Returns once the server accepts connections.
    void start(int port = 0);
    void stop();
    std::string base_url() const;  // "http://127.0.0.1:PORT" (no trailing slash)
    int port() const;

    // Recorded requests, oldest first.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
    void clear_requests();
    // Waits until some recorded request matches; returns the first match or nothing after the timeout.
    std::optional<RecordedRequest> wait_for(std::function<bool(const RecordedRequest&)> predicate,
                                            std::chrono::milliseconds timeout) const;
    std::optional<RecordedRequest> wait_for(std::string_view method, std::string_view path,
                                            std::chrono::milliseconds timeout) const;

    // Overrides keyed by method + exact raw path (without query). The newest matching override wins.
    void override(std::string method, std::string path, Override o);
    // Same, but the raw path must match the ECMAScript regex as a whole.
    void override_regex(std::string method, std::string path_regex, Override o);
    void clear_overrides();

    // Auth: routes outside /api/public/, /oauth2/ and /media/ need "Authorization: Bearer <valid>".
    std::string issue_token();             // a fresh valid token
    void set_valid_token(std::string tok); // adds a token to the valid set
    void revoke_tokens();                  // clears all valid tokens, the preset one too
    std::vector<std::string> issued_tokens() const;  // tokens handed out by /oauth2/token, in order

    // OAuth: what the last authorize request carried (raw query values, decoded).
    struct AuthorizeRequest {
        std::string client_id, redirect_uri, state, code_challenge, code_challenge_method, response_type, scope;
        std::string code;  // the code the redirect carried
    };
    std::optional<AuthorizeRequest> last_authorize() const;
    // When set, /oauth2/authorize redirects with this exact query text instead of code/state (for error cases).
    void set_authorize_redirect_query(std::optional<std::string> raw_query);

    // Sample data (copies, safe to use while the server runs).
    ordered_json games() const;              // the catalogue (all games, unlocked or not)
    ordered_json account_games() const;      // what GET /api/games answers now
    ordered_json versions() const;           // every version record
    std::optional<ordered_json> version(std::string_view slug) const;
    std::vector<ManifestFile> manifest(std::string_view version_slug) const;
    // The served bytes of one file (small files only; synthetic files are generated).
    std::optional<std::string> file_content(std::string_view version_slug, std::string_view file_name) const;
    std::vector<PlaySession> play_sessions() const;
    bool unlocked(int64_t game_id) const;
    void reset_account();  // lock "night-orchard" again, drop play sessions and forum/feedback edits

    // Adds a version for game_id whose manifest has the test game's script (kTestGameExecutable, also its
    // launchExecutable) and `files` files "data/chunk-NNNNN.bin" of `bytes_each` bytes with deterministic
    // pseudo-random content, generated on the fly. linux/x86_64, the newest version of its channel (so on
    // "live" it becomes the game's live version). Hashes are computed here (streamed, in parallel), so very
    // large versions take a while to add. Replaces a version of the same slug.
    void add_synthetic_version(int64_t game_id, std::string slug, size_t files, uint64_t bytes_each,
                               std::string channel = "live");

    // Puts `count` more games on the account ("Testspiel 001", ...), each with its cover and one live linux
    // version, for large libraries. reset_account() drops them.
    void add_generated_games(size_t count);

    // Lets tests add/replace whole JSON answers: the body served for GET of an exact raw path.
    void set_json(std::string method, std::string path, ordered_json body, int status = 200);

    // The player's rights in a game's forum: a reason ("NO_ACCESS", "BLOCKED") takes the right to write
    // and vote, with the end of a block when given; no reason gives it back.
    void set_forum_reason(const std::string& game_slug, std::optional<std::string> reason,
                          std::optional<std::string> blocked_until = std::nullopt);
    // Where the hostile thread points its images, frames and forms ("http://127.0.0.1:9" until set).
    void set_hostile_origin(const std::string& origin);
    // Switches to hostile answers: team text that tries to cover the launcher, right-to-left overrides,
    // 400-character words, negative counts, overstated totals, 10,000 notifications for a page of 20 (the
    // first 20 of 100,000 characters), and Night Orchard unlocked with a 10 MB forum overview (1 MB names,
    // repeated ids), pages far longer than asked for, ids above 2^53, a thread whose total lies, a 1 MB
    // reply, 10,000 feedback entries and a team reply with widening markup and a 20,000 x 20,000 image.
    // reset_account() returns to the sample data.
    void use_hostile_data();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// SHA-256 of a byte string as lower-case hex.
std::string sha256_hex(std::string_view data);
// Percent-decodes (and "+" -> " " when plus_is_space).
std::string url_decode(std::string_view s, bool plus_is_space);

}  // namespace fake
