// Forum records as both the public and the signed-in forum routes answer them.
#pragma once

#include "fake_service/routes/router.hpp"

namespace fake {

const ForumCategory* find_category(const Data& d, const std::string& game, const std::string& slug);
ForumThread* find_thread(Data& d, const std::string& game, int64_t id);
bool is_idea(const Data& d, const ForumThread& t);

ordered_json category_json(const Data& d, const ForumCategory& c);  // with its thread count and last activity
ordered_json summary_json(const ForumThread& t);
ordered_json detail_json(const Data& d, const ForumThread& t);
ordered_json reply_json(const ForumReply& r);

}  // namespace fake
