// Internal state of the fake service, shared by its source files only.
#pragma once

#include "fake_service/fake_service.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace fake {

// What a route answers. A streamed body (large or synthetic files) has `stream_size` set.
struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::multimap<std::string, std::string> headers;
    std::optional<uint64_t> stream_size;
    std::function<void(uint64_t offset, size_t len, char* out)> stream_fill;
};

Reply json_reply(int status, const ordered_json& body);
Reply error_reply(int status, std::string_view error, std::string_view message);
Reply no_content();

// A file of a version; either held content or generated content.
struct ServedFile {
    std::string name;
    std::optional<std::string> content;
    uint64_t seed = 0;  // synthetic content seed
    uint64_t size = 0;
    std::string sha256;
};

// Fills `len` bytes of the synthetic content at `offset`.
void synthetic_fill(uint64_t seed, uint64_t offset, size_t len, char* out);
std::string synthetic_sha256(uint64_t seed, uint64_t size);

// Fields without a default start empty, so sample data can name only the ones it sets.
struct ForumReply {
    int64_t id = 0;
    std::optional<std::string> author_name{};  // nullopt: deleted account (null)
    bool author_team = false;
    std::string body{};
    std::string state = "VISIBLE";
    std::string created_at{};
    std::optional<std::string> edited_at{};
    bool mine = false;
    std::optional<std::string> moderation_reason{};
};

struct ForumThread {
    int64_t id = 0;
    std::string game_slug{};
    std::string slug{};
    std::string category{};
    std::string title{};
    std::string body{};
    std::optional<std::string> author_name{};
    bool author_team = false;
    std::string state = "VISIBLE";
    std::string created_at{};
    std::optional<std::string> edited_at{};
    std::string last_activity_at{};
    int vote_count = 0;
    bool voted = false;
    std::optional<std::string> idea_status{};  // nullopt -> JSON null
    std::optional<ordered_json> roadmap_item{};
    bool pinned = false;
    bool locked = false;
    bool mine = false;
    std::optional<std::string> moderation_reason{};
    std::vector<ForumReply> replies{};
};

struct ForumCategory {
    std::string game_slug, slug, name, description, kind;
};

struct Feedback {
    ordered_json record;    // MyFeedbackResponse
    ordered_json messages;  // array of FeedbackMessageResponse
};

struct Poll {
    int64_t game_id = 0;
    ordered_json record;  // GamePollResponse without results (computed)
    std::map<std::string, int> votes;
    int64_t participants = 0;
    bool results_always = false;  // results before any answer, whatever the visibility says
};

struct AuthCode {
    std::string challenge, method, redirect_uri, client_id;
};

struct OverrideEntry {
    std::string method;
    std::string path;
    std::optional<std::regex> regex;
    Override o;
};

// Everything mutable that the routes read and write, behind Impl::m.
struct Data {
    ordered_json catalogue = ordered_json::array();  // GameResponse records
    std::set<int64_t> unlocked;
    std::vector<ordered_json> versions;  // GameVersionResponse records
    std::map<std::string, std::vector<ServedFile>> manifests;
    std::map<std::string, int64_t> unlock_codes;  // code -> game id
    std::vector<PlaySession> sessions;
    std::map<int64_t, std::chrono::steady_clock::time_point> session_started;
    int64_t next_session_id = 9001;
    std::map<int64_t, int64_t> playtime;  // game id -> seconds
    ordered_json user;
    std::vector<ForumCategory> categories;
    std::vector<ForumThread> threads;
    int64_t next_thread_id = 100;
    int64_t next_reply_id = 1000;
    std::vector<Feedback> feedback;
    int64_t next_feedback_id = 600;
    int64_t next_message_id = 7000;
    std::vector<Poll> polls;
    std::vector<ordered_json> notifications;  // NotificationResponse records, newest first
    std::map<std::string, std::vector<ordered_json>> news;  // game slug -> NewsEntryResponse, newest first
    std::map<std::string, std::map<std::string, ordered_json>> news_posts;  // game slug -> post slug -> post
    std::map<std::string, ordered_json> roadmaps;
    std::map<std::string, ordered_json> forum_me;
    std::string hostile_origin = "http://127.0.0.1:9";  // nothing listens on the discard port
    // Raw path -> PNG served for a GET of it (team content's images).
    std::map<std::string, std::string> images;
    // Raw path -> JSON merge patch applied to every successful JSON answer to a GET of it.
    std::map<std::string, ordered_json> answer_patches;
};

void build_sample_data(Data& d);
std::string test_game_script(std::string_view title);
std::string cover_svg(const std::string& name, const std::string& slug);
std::string now_rfc3339();

struct Request {
    std::string method;
    std::string raw_path;
    std::vector<std::string> segments;                        // decoded path segments
    std::vector<std::pair<std::string, std::string>> query;  // decoded pairs, in order
    const RecordedRequest* rec = nullptr;
    std::optional<std::string> q(std::string_view key) const;  // first value
};

// The REST operations below /api/ (routes/); m is held by the caller.
Reply route_api(Data& d, const Request& r);

struct FakeService::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> running{false};

    mutable std::mutex rec_m;
    mutable std::condition_variable rec_cv;
    std::vector<RecordedRequest> recorded;

    mutable std::mutex m;
    std::vector<OverrideEntry> overrides;
    std::set<std::string> tokens;
    std::vector<std::string> issued;
    std::map<std::string, AuthCode> codes;
    std::optional<AuthorizeRequest> last_authorize;
    std::optional<std::string> authorize_query;
    Data data;

    Impl();
    void install_routes();
    Reply route(const Request& r);       // m is held by the caller
    Reply route_oauth(const Request& r); // m is held by the caller
    bool authorized(const RecordedRequest& rec) const;
};

std::string random_hex(size_t bytes);
std::string base64url(std::string_view bytes);
std::string sha256_raw(std::string_view data);

}  // namespace fake
