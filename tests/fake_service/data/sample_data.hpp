// The sample data of the fake service, one function per area (like routes/).
#pragma once

#include "fake_service/fake_internal.hpp"

namespace fake {

// A JSON record as written: R"({...})"_oj keeps its keys in the written order, as the service sends them.
inline ordered_json operator""_oj(const char* text, size_t n) { return ordered_json::parse(text, text + n); }

void add_games_data(Data& d);
// A GameVersionResponse record (data/games.cpp).
ordered_json version_record(int64_t id, int64_t game_id, std::string game_slug, std::string name, std::string slug,
                            std::string exe, std::string channel, std::string os, std::optional<std::string> notes,
                            std::string created);
// `count` more games on the account ("Testspiel 001" ...), each with a cover and one live linux version.
void add_generated_games(Data& d, size_t count);
void add_manifests_data(Data& d);
void add_playtime_data(Data& d);
void add_users_data(Data& d);
void add_my_feedback_data(Data& d);
void add_player_polls_data(Data& d);
// A poll of Ember Trail: `votes` per option key, options without votes at 0 (data/player_polls.cpp).
Poll ember_trail_poll(ordered_json record, const std::map<std::string, int>& votes = {}, int64_t participants = 0);
void add_notifications_data(Data& d);
void add_public_data(Data& d);
void add_public_forum_data(Data& d);
void add_community_forum_data(Data& d);
// The hostile mode's answers, on top of the sample data (data/hostile.cpp).
void add_hostile_data(Data& d);
// Rebuilds the hostile forum thread so that it points at `origin`.
void set_hostile_origin(Data& d, const std::string& origin);

}  // namespace fake
