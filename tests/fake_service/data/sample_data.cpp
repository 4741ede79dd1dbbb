/*
 * Fills one shared Data object by calling the area functions one after another in a fixed order.
 */
#include "fake_service/data/sample_data.hpp"

namespace fake {

void build_sample_data(Data& d) {
    add_games_data(d);
    add_manifests_data(d);
    add_playtime_data(d);
    add_users_data(d);
    add_public_forum_data(d);
    add_community_forum_data(d);
    add_my_feedback_data(d);
    add_player_polls_data(d);
    add_notifications_data(d);
    add_public_data(d);
}

}  // namespace fake
