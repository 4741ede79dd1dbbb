// The catalogue: three games, two of them on the account, and their versions.
#include "fake_service/data/sample_data.hpp"

#include <algorithm>
#include <cstdio>

namespace fake {

// Builds the catalogue the fake service answers from: a fixed set of games with hand-written
// versions and, on request, a run of generated games after it. Both take their versions from
// version_record, which derives the storage path from the two slugs and turns absent notes into
// JSON null. add_games_data assigns the catalogue, the unlocked set and the versions afresh, so it
// has to run before add_generated_games, whose entries it would otherwise wipe. The free functions
// take no lock; the FakeService member does that for them. cover_svg depends on nothing but a
// game's name and slug.
ordered_json version_record(int64_t id, int64_t game_id, std::string game_slug, std::string name, std::string slug,
                            std::string exe, std::string channel, std::string os, std::optional<std::string> notes,
                            std::string created) {
    ordered_json v;
    v["id"] = id;
    v["gameId"] = game_id;
    v["gameSlug"] = game_slug;
    v["name"] = name;
    v["slug"] = slug;
    v["storagePath"] = "builds/" + game_slug + "/" + slug;
    v["launchExecutable"] = exe;
    v["channel"] = channel;
    v["operatingSystem"] = os;
    v["architecture"] = "x86_64";
    v["releaseNotes"] = notes ? ordered_json(*notes) : ordered_json(nullptr);
    v["createdAt"] = created;
    return v;
}

std::string cover_svg(const std::string& name, const std::string& slug) {
    // A portrait cover in a colour of its own per game, so the library is easy to tell apart.
    unsigned hue = 0;
    // The remainder is taken at each step, so the value stays below 360 and cannot overflow. For
    // "ab": 97, then (97 * 31 + 98) % 360 = 225, and the second colour sits at 265. The same slug
    // gives the same cover on each run.
    for (unsigned char c : slug) hue = (hue * 31 + c) % 360;
    const std::string h1 = std::to_string(hue), h2 = std::to_string((hue + 40) % 360);
    std::string text;
    for (char c : name) {
        // The name lands in element text, where these three characters could break the markup;
        // quotes need no escape there.
        if (c == '<') text += "&lt;";
        else if (c == '>') text += "&gt;";
        else if (c == '&') text += "&amp;";
        else text += c;
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"900\" viewBox=\"0 0 600 900\">"
           "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
           "<stop offset=\"0\" stop-color=\"hsl(" + h1 + ",60%,45%)\"/>"
           "<stop offset=\"1\" stop-color=\"hsl(" + h2 + ",55%,18%)\"/></linearGradient></defs>"
           "<rect width=\"600\" height=\"900\" fill=\"url(#g)\"/>"
           "<circle cx=\"300\" cy=\"330\" r=\"150\" fill=\"hsl(" + h1 + ",70%,70%)\" opacity=\"0.35\"/>"
           "<text x=\"300\" y=\"760\" font-family=\"sans-serif\" font-size=\"64\" font-weight=\"700\" "
           "fill=\"#ffffff\" text-anchor=\"middle\">" + text + "</text></svg>";
}

void add_games_data(Data& d) {
    // Ids as kEmberTrailId, kGlassHarborId, kNightOrchardId.
    d.catalogue = R"([
      {"id": 1, "name": "Ember Trail", "slug": "ember-trail", "cover": "/media/covers/ember-trail.svg",
       "tagline": "Ein Funke, ein Pfad, eine lange Nacht.",
       "description": "Ember Trail ist ein ruhiges Abenteuer über glühende Wälder und alte Wege.", "publicPage": true},
      {"id": 2, "name": "Glass Harbor", "slug": "glass-harbor", "cover": "/media/covers/glass-harbor.svg",
       "tagline": null, "description": "Ein Hafen aus Glas, ein Rätsel pro Pier.", "publicPage": false},
      {"id": 3, "name": "Night Orchard", "slug": "night-orchard", "cover": "/media/covers/night-orchard.svg",
       "tagline": "Ernte im Mondlicht.", "description": null, "publicPage": true}
    ])"_oj;
    // Night Orchard stays off the account, and the one unlock code maps to it, so redeeming a code
    // has a game left to add.
    d.unlocked = {kEmberTrailId, kGlassHarborId};
    d.unlock_codes = {{kValidUnlockCode, kNightOrchardId}};

    d.versions = {
        version_record(101, 1, "ember-trail", "1.1.0", kEmberOldSlug, kTestGameExecutable, "live", "linux",
                "Erste öffentliche Version.", "2024-03-01T10:00:00Z"),
        version_record(102, 1, "ember-trail", "1.2.0", kEmberLiveSlug, kTestGameExecutable, "live", "linux",
                "## Neu\n- Level 3\n- Fotomodus", "2024-05-01T12:00:00+02:00"),
        version_record(103, 1, "ember-trail", "1.3.0 Beta", kEmberBetaSlug, kTestGameExecutable, "beta", "linux",
                "Beta: neue Beleuchtung.", "2024-06-01T08:30:00Z"),
        version_record(104, 1, "ember-trail", "1.2.0", kEmberWindowsSlug, "EmberTrail.exe", "live", "windows",
                "## Neu\n- Level 3", "2024-05-01T12:00:00+02:00"),
        version_record(201, 2, "glass-harbor", "0.9.0", kGlassLiveSlug, "bin/glass-harbor.sh", "live", "linux", std::nullopt,
                "2024-04-15T09:00:00Z"),
        version_record(301, 3, "night-orchard", "2.0.0", kNightLiveSlug, "bin/night-orchard.sh", "live", "linux",
                "Die Ernte beginnt.", "2024-02-20T18:45:00Z"),
    };
}

void add_generated_games(Data& d, size_t count) {
    // Both start at 0 for empty data and are raised before use. After the fixed games the highest
    // ids are 3 and 301, so the first generated game gets 4 and its version 302.
    int64_t next_game = 0, next_version = 0;
    for (const auto& g : d.catalogue) next_game = std::max(next_game, g["id"].get<int64_t>());
    for (const auto& v : d.versions) next_version = std::max(next_version, v["id"].get<int64_t>());
    for (size_t i = 0; i < count; ++i) {
        const int64_t id = ++next_game;
        char number[24];
        // Three digits at least, so slugs sort in order up to 999: 1 gives 001, 1000 stays 1000.
        // The buffer holds the 20 digits of the largest 64-bit count.
        std::snprintf(number, sizeof number, "%03zu", i + 1);
        const std::string slug = std::string("testspiel-") + number;
        ordered_json g;
        g["id"] = id;
        g["name"] = std::string("Testspiel ") + number;
        g["slug"] = slug;
        g["cover"] = "/media/covers/" + slug + ".svg";
        g["tagline"] = nullptr;
        g["description"] = "Ein erzeugtes Spiel für große Bibliotheken.";
        g["publicPage"] = false;
        d.catalogue.push_back(std::move(g));
        d.unlocked.insert(id);
        d.versions.push_back(version_record(++next_version, id, slug, "1.0.0", slug + "-1-0-0", "bin/" + slug + ".sh",
                                            "live", "linux", std::nullopt, "2024-01-01T00:00:00Z"));
    }
}

void FakeService::add_generated_games(size_t count) {
    // Held for the whole run, so no other holder of the mutex sees a game without its version.
    std::lock_guard lk(impl_->m);
    // The qualifier is needed: inside the member function the plain name would find the member
    // itself, not the free function.
    fake::add_generated_games(impl_->data, count);
}

}  // namespace fake
