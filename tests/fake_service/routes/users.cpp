// The signed-in player.
#include "fake_service/routes/router.hpp"

namespace fake {

void add_users_routes(Router& router) {
    router.add("GET", "/api/users/me", [](Data& d, const Request&, const Params&) { return json_reply(200, d.user); });
}

}  // namespace fake
