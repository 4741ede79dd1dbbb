#pragma once
// Every record of the REST bindings.
#include "rest/models/feedback.hpp"
#include "rest/models/forum.hpp"
#include "rest/models/games.hpp"
#include "rest/models/manifests.hpp"
#include "rest/models/news.hpp"
#include "rest/models/notifications.hpp"
#include "rest/models/playtime.hpp"
#include "rest/models/polls.hpp"
#include "rest/models/requests.hpp"
#include "rest/models/roadmap.hpp"
#include "rest/models/users.hpp"
