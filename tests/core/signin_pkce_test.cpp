/*
 * Checks the pieces of the sign-in as plain input and output: random tokens, the challenge made
 * from a verifier, the authorize URL that carries challenge and state, the URL parser, and form
 * encoding in both directions. Results that can fail are asserted before they are dereferenced, so
 * a failure ends the test instead of reading a missing value. The larger tests are tables run by
 * one loop, where SCOPED_TRACE adds the row's input to a failure message.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/signin/pkce.hpp"
#include "core/signin/url.hpp"
#include "common/form.hpp"

namespace {

using namespace core::signin;

// An empty string passes, so callers check the length as well. The '+', '/' and '=' of ordinary
// Base64 fail, and so does a byte above 0x7F, whether char is signed or not.
bool url_safe(const std::string& s) {
    for (char c : s) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

TEST(Pkce, VerifierAndStateHaveFixedLengthAndAlphabet) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto verifier = random_base64url(32);
        auto state = random_base64url(16);
        ASSERT_TRUE(verifier);
        ASSERT_TRUE(state);
        // A character holds six bits and no padding follows: 32 bytes are 256 bits, which round up
        // to 43 characters, and 16 bytes are 128 bits, which round up to 22.
        EXPECT_EQ(verifier->size(), 43u);
        EXPECT_EQ(state->size(), 22u);
        EXPECT_TRUE(url_safe(*verifier)) << *verifier;
        EXPECT_TRUE(url_safe(*state)) << *state;
        seen.insert(*verifier);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Pkce, ChallengeMatchesRfc7636Example) {
    // The challenge is the SHA-256 of the verifier's text as it stands, not of the 32 bytes that
    // text encodes.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, Base64UrlHasNoPaddingAndUsesTheUrlAlphabet) {
    // The bits 111110 111111 111110 111111 are 62, 63, 62, 63, the two values whose characters
    // differ from ordinary Base64. A partial group is filled with zero bits: one byte gives 62 and
    // 48, "-w", and two give 62, 63 and 60, "-_8".
    const unsigned char bytes[] = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(base64url(bytes, 3), "-_-_");
    EXPECT_EQ(base64url(bytes, 1), "-w");
    EXPECT_EQ(base64url(bytes, 2), "-_8");
    EXPECT_EQ(base64url(bytes, 0), "");
}

TEST(AuthorizeUrl, SixKeysInOrderWithTheRedirectFormEncoded) {
    auto url = authorize_url("http://127.0.0.1:8080", "http://127.0.0.1:4711/callback",
                             "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", "st_ate-22");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url,
              "http://127.0.0.1:8080/oauth2/authorize?response_type=code&client_id=kestrum-launcher"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2Fcallback"
              "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
              "&state=st_ate-22");
}

TEST(AuthorizeUrl, BaseVariants) {
    struct Case {
        const char* base;
        const char* prefix;  // expected text before the six pairs, or the error
        bool ok;
    } cases[] = {
        {"https://play.example/", "https://play.example//oauth2/authorize?", true},
        {"https://play.example/api", "https://play.example/api/oauth2/authorize?", true},
        {"HTTPS://Play.Example:443", "https://play.example/oauth2/authorize?", true},
        {"http://h?x=1", "http://h/?x=1/oauth2/authorize&", true},
        {"", "Ungültige Server-Adresse: relative URL without a base", false},
        {"play.example", "Ungültige Server-Adresse: relative URL without a base", false},
        // Extra slashes after a special scheme are skipped: "oauth2" becomes the host.
        {"http://", "http://oauth2/authorize?", true},
        {"http://:80", "Ungültige Server-Adresse: empty host", false},
        {"http://h:99999", "Ungültige Server-Adresse: invalid port number", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        auto url = authorize_url(c.base, "r", "c", "s");
        if (c.ok) {
            ASSERT_TRUE(url) << url.error();
            EXPECT_EQ(*url, std::string(c.prefix) +
                                "response_type=code&client_id=kestrum-launcher&redirect_uri=r&code_challenge=c"
                                "&code_challenge_method=S256&state=s");
        } else {
            ASSERT_FALSE(url);
            EXPECT_EQ(url.error(), c.prefix);
        }
    }
}

TEST(UrlParser, PathsAndHostsAreNormalisedLikeABrowser) {
    struct Case {
        const char* input;
        const char* serialized;
    } cases[] = {
        {"http://127.0.0.1/a/../callback", "http://127.0.0.1/callback"},
        {"http://127.0.0.1/%2e/callback", "http://127.0.0.1/callback"},
        {"http://127.0.0.1\\callback", "http://127.0.0.1/callback"},
        {"http://127.0.0.1//callback", "http://127.0.0.1//callback"},
        {"http://127.0.0.1/call back?a b#f g", "http://127.0.0.1/call%20back?a%20b#f%20g"},
        {"http://0x7f.1:80/", "http://127.0.0.1/"},
        {"http://u:p@H.example/x", "http://u:p@h.example/x"},
        {"http://[::1]:8/", "http://[::1]:8/"},
        // IPv6 in the URL standard's form: hex pieces only, the first longest zero run compressed.
        {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
        {"http://[::1.2.3.4]/", "http://[::102:304]/"},
        {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},
        {"http://[1:2:3:4:5:6:0:8]/", "http://[1:2:3:4:5:6:0:8]/"},
        {"http://[ABCD::]/", "http://[abcd::]/"},
        {"http://[::]/", "http://[::]/"},
        // International host names: UTS 46 to ASCII, non-transitional.
        {"http://B\xC3\xBC" "cher.example/", "http://xn--bcher-kva.example/"},
        {"http://fa\xC3\x9F.de/", "http://xn--fa-hia.de/"},
        {"http://%C3%84%C3%96.example/", "http://xn--4ca0b.example/"},  // decoded, then mapped to lower case
        {"http://ex\xC2\xAD" "ample.com/", "http://example.com/"},  // a soft hyphen maps to nothing
        // UTS 46 as the URL standard asks: symbols stay (no IDNA 2008 rules), no hyphen or length checks.
        {"https://%e2%98%83", "https://xn--n3h/"},
        {"http://ab--\xC3\xBC.example/", "http://xn--ab---3ra.example/"},
        {"http://\xC3\xA4" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/",
         "http://xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-41f/"},
        {"http://XN--ZCA.de/", "http://xn--zca.de/"},  // valid Punycode
        {"http://\xD7\x90\xD7\x91/", "http://xn--4dbc/"},
        // Drive letters: "C|" is written "C:", it is never a host, and ".." stops at it.
        {"file:/C|/", "file:///C:/"},
        {"file://C:/", "file:///C:/"},
        {"file://C|", "file:///C:"},
        {"file:c:\\x", "file:///c:/x"},
        {"file://localhost/C|/a/../../..", "file:///C:/"},
        {"file://host/C|/", "file://host/C:/"},
        {"file:///a/C|/", "file:///a/C|/"},  // only the first segment is a drive
        {"file:///C%7C/", "file:///C%7C/"},
        {"  http://h/\tx\n ", "http://h/x"},
        {"mailto:a@b", "mailto:a@b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = parse_url(c.input);
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(url->serialize(), c.serialized);
    }
    // Only the refusal is checked, not its message. Among the broken rules are an address byte of
    // 256, an unclosed bracket and a scheme that starts with a digit.
    for (const char* bad : {"http://1.2.3.256/", "http://[::1/", "http://a b/", "/x", "1http://h", "http://\xFF.example/",
                            "http://a\xEF\xBF\xBD" "b/", "http://[::1.2.3.04]/",
                            // An "xn--" label must be valid Punycode; joiners and direction are checked.
                            "http://a.b.c.xn--pokxncvks", "http://10.0.0.XN--pokxncvks", "file://xn--/p",
                            "http://a\xE2\x80\x8D" "b/", "http://a.\xD7\x90" "b/"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_url(bad));
    }
}

TEST(FormEncoding, EncodeAndDecode) {
    EXPECT_EQ(common::form_encode("a b*-._~/:ä"), "a+b*-._%7E%2F%3A%C3%A4");
    // One input holds the edge cases together: a repeated name, where the last value wins, an
    // empty value, a byte that cannot occur in UTF-8, an empty piece between two '&', and a name
    // without '='.
    auto pairs = form_decode("state=1&state=2&error_description=Zugriff+verweigert%21&empty=&bad=%FF&&flag");
    EXPECT_EQ(pairs["state"], "2");
    EXPECT_EQ(pairs["error_description"], "Zugriff verweigert!");
    EXPECT_EQ(pairs["empty"], "");
    EXPECT_EQ(pairs["bad"], "\xEF\xBF\xBD");
    // Looking the name up with count does not add it, as [] on a standard map would.
    EXPECT_TRUE(pairs.count("flag"));
    // A '+' has to become a space before percent decoding; in the other order this decoded plus
    // would turn into a space too.
    EXPECT_EQ(form_decode("a=%2B")["a"], "+");
}

TEST(FormEncoding, InvalidUtf8BecomesOneReplacementPerBrokenSequence) {
    const std::string r = "\xEF\xBF\xBD";
    // A lead byte and the continuation bytes that may validly follow it are replaced as one, and
    // decoding resumes at the first byte that does not fit. After ED only 80 to 9F may follow, so
    // in ED A0 80 the lead stands alone and the other two bytes are replaced singly.
    struct Case {
        const char* encoded;
        std::string decoded;
    } cases[] = {
        {"%E2%82", r},                      // truncated at the end
        {"%E2%82A", r + "A"},               // broken by an ASCII byte, which stays
        {"%F0%90%80", r},                   // four-byte sequence cut short
        {"%C0%80", r + r},                  // overlong lead: each byte on its own
        {"%ED%A0%80", r + r + r},           // surrogate: the lead ends at the second byte
        {"%80", r},                         // lone continuation byte
        {"%E2%82%AC%C3", "\xE2\x82\xAC" + r},  // valid euro sign, then a cut lead
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(form_decode(std::string("v=") + c.encoded)["v"], c.decoded);
    }
}

}  // namespace
