/*
 * Holds common::json_text to the exact output of nlohmann's own dump, first on a table of awkward
 * values and then on 2000 generated objects, with reference() supplying the expected text in both
 * tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "common/json_text.hpp"

namespace {

using Json = nlohmann::ordered_json;

// The replace handler writes U+FFFD for invalid UTF-8; the default strict handler would throw on
// cases such as a lone \xC3.
std::string reference(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(JsonText, WritesWhatNlohmannWrites) {
    // Built by appending, because a literal converted from const char* would end at its first zero
    // byte.
    const std::string all_low = [] {
        std::string s;
        for (int c = 0; c < 0x20; ++c) s += static_cast<char>(c);
        return s;
    }();
    const Json cases[] = {
        nullptr, true, false, 0, -1, INT64_MIN, UINT64_MAX, 1.5, -0.0, 1e300,
        "", "plain", "quote \" and backslash \\ and slash /", all_low, "\x7F del stays",
        "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80 \xE2\x80\xAE", "0123456789abcdef\"0123456789abcdef\\",
        "broken \xFF in the middle", "\xC3", "\xED\xA0\x80 surrogate", "\xF0\x80\x80\x80 overlong",
        "eightish\xE2\x82", Json::array(), Json::object(), Json::binary({1, 2, 3}),
        Json::parse(R"({"b":1,"a":[1,2,{"x":null,"y":[]}],"c\n":"d\t","e":{}})"),
        Json{{"k\xFF", "v\xFE"}, {"list", {1, "two", 3.25, false}}},
    };
    for (const auto& value : cases) {
        SCOPED_TRACE(reference(value));
        EXPECT_EQ(common::json_text(value), reference(value));
    }
}

TEST(JsonText, RandomBytesInKeysAndValuesFromAFixedSeed) {
    // The standard fixes mt19937's sequence and the draws use % instead of a distribution, so a
    // failing round number can be repeated anywhere.
    std::mt19937 random(20270104);
    // Bytes drawn mostly from the ones that matter: ASCII, controls, quotes, UTF-8 lead and tail bytes.
    const std::string alphabet = std::string("ab \"\\/\x01\x1F\x7F\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\xFF\xC0", 22) +
                                 std::string(1, '\0');
    auto text = [&] {
        std::string s(random() % 40, ' ');
        // About two bytes in three are letters, which leaves runs of plain text between the
        // awkward bytes.
        for (auto& c : s)
            c = random() % 3 ? static_cast<char>('a' + random() % 26) : alphabet[random() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 2000; ++round) {
        Json value = Json::object();
        for (int k = 0; k < 4; ++k) value[text()] = k % 2 ? Json(text()) : Json::array({text(), round, nullptr});
        ASSERT_EQ(common::json_text(value), reference(value)) << round;
    }
}

}  // namespace
