// Every response record reader: the first byte picks the record, the rest is the answer's text.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "rest/json/read.hpp"
#include "rest/models/models.hpp"

namespace {

using namespace rest::models;

// What the operations read; a list where an operation answers with one.
using Records = std::tuple<
    CurrentUserResponse, FeedbackCreatedResponse, FeedbackMessageResponse, ForumMeResponse, ForumOverviewResponse,
    ForumReplyResponse, ForumThreadDetailResponse, ForumThreadPageResponse, ForumThreadResponse, GamePollResponse,
    HeartbeatResponse, LaunchAuthorizationResponse, MyFeedbackDetailResponse, NewsPageResponse, NewsPostResponse,
    NotificationPageResponse, RoadmapResponse, StartPlaySessionResponse, StopPlaySessionResponse, UnlockGameResponse,
    UnreadNotificationsResponse, UserPlaytimeResponse, VoteResponse, std::vector<GamePollResponse>,
    std::vector<GameResponse>, std::vector<GameVersionResponse>, std::vector<ManifestEntry>,
    std::vector<MyFeedbackResponse>>;

// The fold tests pick against each index in turn and calls the reader only at the match, which
// turns a runtime number into a compile-time type. The parsed value is dropped, because the run
// only has to get through the reader without crashing.
template <std::size_t... I>
void read_one(std::size_t pick, std::string_view text, std::index_sequence<I...>) {
    ((pick == I ? (void)rest::json::from_str<std::tuple_element_t<I, Records>>(text) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The count follows the tuple, so a new record type is reached without a change here. With the
    // present 28 types, a first byte of 30 gives 30 % 28 = 2 and reads a FeedbackMessageResponse.
    constexpr std::size_t count = std::tuple_size_v<Records>;
    // A one-byte input leaves an empty text, which is still handed to the reader.
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    read_one(data[0] % count, text, std::make_index_sequence<count>{});
    return 0;
}
