/*
 * Replaces the playtime table with fixed totals for two games.
 */
#include "fake_service/data/sample_data.hpp"

namespace fake {

void add_playtime_data(Data& d) { d.playtime = {{kEmberTrailId, 7260}, {kGlassHarborId, 540}}; }

}  // namespace fake
