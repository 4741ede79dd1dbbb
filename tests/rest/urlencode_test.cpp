/*
 * Runs one table of inputs through the path encoder and the form encoder, so that both are held to
 * the same byte rule and part ways just for a segment made of dots alone.
 */
#include <gtest/gtest.h>

#include "rest/urlencode.hpp"
#include "common/form.hpp"

namespace {

TEST(Urlencode, ByteRule) {
    struct Case {
        std::string in, path, query;
    } cases[] = {
        {"ember-trail_1.2*x", "ember-trail_1.2*x", "ember-trail_1.2*x"},
        {"a b/\xC3\xA9", "a+b%2F%C3%A9", "a+b%2F%C3%A9"},
        {"+%?&=#~", "%2B%25%3F%26%3D%23%7E", "%2B%25%3F%26%3D%23%7E"},
        {std::string("a\0b", 3), "a%00b", "a%00b"},
        {"\x7F\xFF", "%7F%FF", "%7F%FF"},
        {"", "", ""},
        // Dot-only segments would step to another endpoint; queries keep dots as they are.
        {".", "%2E", "."},
        {"..", "%2E%2E", ".."},
        {"...", "%2E%2E%2E", "..."},
        {"..a", "..a", "..a"},
        {"a..", "a..", "a.."},
    };
    for (const auto& c : cases) {
        // c.in is traced because a failing comparison prints the encoded texts but not the input.
        SCOPED_TRACE(c.in);
        EXPECT_EQ(rest::urlencode(c.in), c.path);
        EXPECT_EQ(common::form_encode(c.in), c.query);
    }
}

}  // namespace
