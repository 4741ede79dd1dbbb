// Sign-out; sign-in itself is the OAuth pair below /oauth2/.
#include "fake_service/routes/router.hpp"

namespace fake {

void add_authentication_routes(Router& router) {
    router.add("POST", "/api/auth/logout", [](Data&, const Request&, const Params&) { return no_content(); });
}

}  // namespace fake
