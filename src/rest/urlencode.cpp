#include "rest/urlencode.hpp"

#include "common/form.hpp"

namespace rest {

std::string urlencode(std::string_view text) {
    // ".." becomes "%2E%2E", while "v1.2" contains other characters and goes to form_encode.
    if (!text.empty() && text.find_first_not_of('.') == std::string_view::npos) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) out += "%2E";
        return out;
    }
    return common::form_encode(text);
}

}  // namespace rest
