/*
 * Looks up request paths in a small table of embedded files and checks which entry answers, then
 * covers the percent decoding and the file types on their own. A lookup tries the path itself and
 * its page forms before it falls back to /index.html, so an unknown path still gets a page as long
 * as the table has that entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "common/form.hpp"

namespace {

const unsigned char kIndex[] = "<!doctype html>";
const unsigned char kScript[] = "export {}";
const unsigned char kAbout[] = "about";
const unsigned char kDocs[] = "docs";
const unsigned char kSpace[] = "space";

// sizeof counts the closing NUL of a literal, so each size is one less: "about" takes 6 bytes and
// is entered with 5.
const shell::EmbeddedAsset kTable[] = {
    {"/index.html", kIndex, sizeof kIndex - 1},
    {"/assets/index-AbC.js", kScript, sizeof kScript - 1},
    {"/about.html", kAbout, sizeof kAbout - 1},
    {"/docs/index.html", kDocs, sizeof kDocs - 1},
    {"/a b.txt", kSpace, sizeof kSpace - 1},
};

// A null result becomes "(none)", which equals no key, so a missed lookup shows as a plain
// mismatch.
std::string served(std::string_view path) {
    const auto* asset = shell::lookup_asset(kTable, path);
    return asset ? asset->key : "(none)";
}

TEST(AssetLookup, FollowsTheOrderOfCandidates) {
    struct Case {
        const char* request;
        const char* key;
    };
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/index-AbC.js", "/assets/index-AbC.js"},
        {"/about", "/about.html"},          // path + ".html"
        {"/about/", "/about.html"},         // one trailing slash dropped
        {"/docs", "/docs/index.html"},      // path + "/index.html"
        {"/docs/", "/docs/index.html"},
        {"/a%20b.txt", "/a b.txt"},         // percent-decoded
        {"/assets/%69ndex-AbC.js", "/assets/index-AbC.js"},
        {"/missing.js", "/index.html"},     // anything else: the page document
        {"/assets/", "/index.html"},
        {"/about//", "/index.html"},        // only one slash is dropped
    };
    for (const auto& c : cases) EXPECT_EQ(served(c.request), c.key) << c.request;
}

TEST(AssetLookup, GivesTheBodyOfTheEntry) {
    const auto* asset = shell::lookup_asset(kTable, "/assets/index-AbC.js");
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(asset->data), asset->size), "export {}");
}

// With no /index.html in the table the fallback has nothing to give, while an exact key is still
// found.
TEST(AssetLookup, NothingWithoutAPageDocument) {
    const shell::EmbeddedAsset only[] = {{"/app.js", kScript, sizeof kScript - 1}};
    EXPECT_EQ(shell::lookup_asset(only, "/other"), nullptr);
    EXPECT_NE(shell::lookup_asset(only, "/app.js"), nullptr);
}

// Hex digits count in either case, and an escape that is cut short or not hex stays as text: %2f
// becomes a slash, %zz and %4 are kept.
TEST(PercentDecode, KeepsMalformedEscapes) {
    EXPECT_EQ(common::percent_decode("%41%2f%zz%4"), "A/%zz%4");
    EXPECT_EQ(common::percent_decode("%C3%A4"), "\xC3\xA4");
    EXPECT_EQ(common::percent_decode("%"), "%");
}

// The extension is matched without regard to case, and a dot in a folder name does not start one:
// /dir.v2/file has none.
TEST(MimeTypes, AreExactPerExtension) {
    struct Case {
        const char* key;
        const char* type;
    };
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-BCCRBGBT.js", "text/javascript"},
        {"/assets/x.mjs", "text/javascript"},
        {"/assets/index-Bf6pqsLg.css", "text/css"},
        {"/kestrum.svg", "image/svg+xml"},
        {"/assets/open-sans-latin-wght-normal-CWNzRldh.woff2", "font/woff2"},
        {"/a.woff", "font/woff"},
        {"/a.png", "image/png"},
        {"/a.JPG", "image/jpeg"},
        {"/a.json", "application/json"},
        {"/a.wasm", "application/wasm"},
        {"/no-extension", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
        {"/a.unknown", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::mime_type_for(c.key), c.type) << c.key;
}

}  // namespace
