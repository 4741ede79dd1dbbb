// The player as each forum sees them.
#include "fake_service/data/sample_data.hpp"

namespace fake {

// Gives the player a writable, unblocked forum identity in two games; the entries differ in
// hasPosted, so a first-time poster and a returning one are both covered.
void add_community_forum_data(Data& d) {
    d.forum_me["ember-trail"] = R"({"username": "tester", "team": false, "canWrite": true, "reason": null,
                                    "blockedUntil": null, "hasPosted": true})"_oj;
    d.forum_me["night-orchard"] = R"({"username": "tester", "team": false, "canWrite": true, "reason": null,
                                      "blockedUntil": null, "hasPosted": false})"_oj;
}

}  // namespace fake
