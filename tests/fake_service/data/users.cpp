/*
 * Fills Data::user with one sample account holding the PLAYER role.
 */
#include "fake_service/data/sample_data.hpp"

namespace fake {

void add_users_data(Data& d) { d.user = R"({"email": "tester@example.org", "username": "tester", "roles": ["PLAYER"]})"_oj; }

}  // namespace fake
