// The real launcher against a hostile service (the fake service's hostile mode): team text that tries
// to cover the window, counts below 0, totals that overstate, 10,000 notifications for a page of 20,
// right-to-left overrides and 400-character words. The page must answer clicks and leave everything
// outside the panel that shows the text as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "fake_service/fake_service.hpp"
#include "support/files.hpp"
#include "support/x_session.hpp"
#include "test_browser.hpp"

namespace {

using namespace harness;
using test_support::read_file;
namespace fs = std::filesystem;
using e2e::install_test_browser;

// What the panels must never change: the document's colours, the title bar and the sidebar (colours,
// place, size), and what a click at their middle reaches.
constexpr const char* kOutside = R"(
  const pick = (sel) => {
    const e = document.querySelector(sel);
    if (!e) return null;
    const s = getComputedStyle(e), r = e.getBoundingClientRect();
    return [s.backgroundColor, s.color, s.position, s.zIndex, r.x, r.y, r.width, r.height].join(' ');
  };
  const at = (x, y) => {
    const e = document.elementFromPoint(x, y);
    return e?.closest('.title-bar') ? 'title-bar' : e?.closest('.sidebar') ? 'sidebar' : e?.tagName ?? null;
  };
  return JSON.stringify({
    html: getComputedStyle(document.documentElement).backgroundColor,
    body: getComputedStyle(document.body).backgroundColor,
    title: pick('.title-bar'), sidebar: pick('.sidebar'), account: pick('.sidebar-footer'),
    atTitle: at(innerWidth / 2, 12), atSidebar: at(60, innerHeight / 2),
  });
)";

// Team text that got through: positioned elements, styles, form controls, dialogs.
constexpr const char* kLeaks = R"(
  const inside = [...document.querySelectorAll('.markdown *')];
  return inside.filter((e) => ['fixed', 'absolute', 'sticky'].includes(getComputedStyle(e).position)
    || e.matches('style, form, input, button, select, textarea, dialog, svg, [style], [popover], [id], [class]:not(code)'))
    .map((e) => e.outerHTML.slice(0, 80));
)";

class HostileService : public XSessionTest {
protected:
    void SetUp() override {
        XSessionTest::SetUp();
        service_.use_hostile_data();
        service_.start();
        env_["XDG_DATA_DIRS"] = install_test_browser(home_, KESTRUM_TEST_BROWSER);
        env_["API_BASE_URL"] = service_.base_url();
        env_["KESTRUM_TEST_BROWSER_LOG"] = (home_ / "browser.log").string();
    }

    void TearDown() override {
        XSessionTest::TearDown();
        service_.stop();
    }

    void sign_in() {
        XSessionTest::start_app(KESTRUM_APP);
        XSessionTest::attach_driver("document.querySelector('#app')?.children.length > 0");
        ASSERT_TRUE(click(button("Anmelden oder registrieren")));
        ASSERT_TRUE(wait_page("document.querySelector('.library')", 20s))
            << "browser log:\n" << read_file(home_ / "browser.log");
        ASSERT_TRUE(wait_page("document.querySelectorAll('.game-row').length > 0"));
    }

    std::string outside() { return script(kOutside).get<std::string>(); }

    // The panel's content fits its width: long words wrap instead of widening the page.
    ::testing::AssertionResult fits(const std::string& panel) {
        const Json r = script("const p = document.querySelector('" + panel +
                              "'); return p ? [p.scrollWidth, p.clientWidth, document.documentElement.scrollWidth, "
                              "innerWidth] : null");
        if (!r.is_array()) return ::testing::AssertionFailure() << "no " << panel;
        if (r[0].get<int>() > r[1].get<int>() + 1 || r[2].get<int>() > r[3].get<int>())
            return ::testing::AssertionFailure() << panel << " overflows: " << r.dump();
        return ::testing::AssertionSuccess();
    }

    // A click on `xpath` whose effect `answered` shows within a generous deadline.
    ::testing::AssertionResult answers(const std::string& xpath, const std::string& answered) {
        // The middle of the window: the sticky tab bar would catch a click at a row's top edge.
        script("document.evaluate(" + Json(xpath).dump() +
               ", document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue"
               "?.scrollIntoView({block: 'center'})");
        auto clicked = click(xpath);
        if (!clicked) return clicked;
        return wait_page(answered, 20s);
    }

    // Milliseconds from a click on `xpath` (made in the page, so no driver round trip counts) to the
    // first frame painted once `answered` holds; printed, never compared with a limit.
    double click_to_paint(const std::string& name, const std::string& xpath, const std::string& answered) {
        const Json ms = async_script(
            "const done = arguments[arguments.length - 1];"
            "const el = document.evaluate(" + Json(xpath).dump() +
            ", document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;"
            "if (!el) return done(null);"
            "el.scrollIntoView({block: 'center'});"
            "const t0 = performance.now();"
            "el.click();"
            "const tick = () => {"
            "  if (" + answered + ") requestAnimationFrame(() => done(performance.now() - t0));"
            "  else if (performance.now() - t0 > 25000) done(null);"
            "  else requestAnimationFrame(tick);"
            "};"
            "requestAnimationFrame(tick);");
        const double value = ms.is_number() ? ms.get<double>() : -1;
        std::cout << "click to paint, " << name << ": " << value << " ms" << std::endl;
        RecordProperty("click_to_paint_ms " + name, std::to_string(value));
        return value;
    }

    // The document and every panel of the game page stay within the window.
    ::testing::AssertionResult window_holds() {
        const Json r = script(
            "const wide = [...document.querySelectorAll('.tab-panel, .game-page, .sidebar, .main-area')]"
            "  .filter((p) => p.getBoundingClientRect().right > innerWidth + 1 || p.scrollWidth > p.clientWidth + 1)"
            "  .map((p) => p.className + ' ' + p.scrollWidth + '/' + p.clientWidth);"
            "if (document.documentElement.scrollWidth > innerWidth) wide.push('document ' + document.documentElement.scrollWidth);"
            "return wide;");
        if (r == Json::array()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "wider than the window: " << r.dump();
    }

    // The longest text in `selector`'s elements in characters, and the longest run of combining marks.
    Json text_extent(const std::string& selector) {
        return script("let longest = 0, marks = 0;"
                      "for (const e of document.querySelectorAll('" + selector + "')) {"
                      "  longest = Math.max(longest, [...e.textContent].length);"
                      "  for (const run of e.textContent.match(/\\p{M}+/gu) ?? []) marks = Math.max(marks, [...run].length);"
                      "}"
                      "return [longest, marks];");
    }

    // The resident memory of the launcher's web process (the first WebKitWebProcess below it), in KiB.
    long web_process_kib() const {
        std::set<pid_t> tree{app_};
        long kib = -1;
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& entry : fs::directory_iterator("/proc")) {
                const std::string name = entry.path().filename().string();
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                const pid_t pid = std::stoi(name);
                if (tree.contains(pid)) continue;
                std::ifstream stat(entry.path() / "stat");
                std::string line;
                std::getline(stat, line);
                const auto close = line.rfind(')');
                if (close == std::string::npos) continue;
                std::istringstream rest(line.substr(close + 2));
                char state = 0;
                pid_t parent = 0;
                rest >> state >> parent;
                if (!tree.contains(parent)) continue;
                tree.insert(pid);
                grew = true;
                if (line.find("(WebKitWebProces") == std::string::npos || kib >= 0) continue;
                std::ifstream status(entry.path() / "status");
                for (std::string l; std::getline(status, l);)
                    if (l.rfind("VmRSS:", 0) == 0) kib = std::stol(l.substr(6));
            }
        }
        return kib;
    }

    void open_night_orchard() {
        ASSERT_TRUE(answers(holding("button", "game-row", "Night Orchard"), "document.querySelector('[data-tab=forum]')"));
    }

    // No text of the service in `panel` is shown longer than the page's cut (300 characters and "…").
    ::testing::AssertionResult texts_cut(const std::string& panel) {
        const Json longest = script("return Math.max(0, ...[...document.querySelectorAll('" + panel +
                                    " bdi')].map((b) => [...b.textContent].length))");
        if (longest.is_number() && longest.get<int>() <= 301) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << panel << ": a text of " << longest.dump() << " characters";
    }

    fake::FakeService service_;
};

// A service text as shown: a few hundred characters and "…", a few marks per letter.
constexpr int kShownText = 301;
constexpr int kShownMarks = 4;
// Entries a slice of an unpaged list adds, and the news page size.
constexpr int kSlice = 20;
constexpr int kNewsPage = 10;

TEST_F(HostileService, ThePanelsHoldAndLeaveTheLauncherAlone) {
    ASSERT_NO_FATAL_FAILURE(sign_in());
    const std::string before = outside();
    screenshot_window("hostile-library.png");

    // The overview comes first: a poll whose description tries to cover the window, with two options
    // sharing a key, and a poll with a trigger that only shows its results.
    ASSERT_TRUE(answers(holding("button", "game-row", "Ember Trail"),
                        "document.querySelector('[data-poll-key=hostile-cover] .markdown')"));
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(script(kLeaks), Json::array());
    EXPECT_TRUE(holds("document.querySelector('[data-poll-key=hostile-cover] .markdown strong')?.textContent === 'Fett'"));
    EXPECT_TRUE(holds("!document.querySelector('[data-poll-key=hostile-trigger] form') && "
                      "document.querySelectorAll('[data-poll-key=hostile-cover]').length === 1"));
    EXPECT_TRUE(holds("document.querySelector('[data-poll-key=hostile-trigger] .results-foot')?.textContent"
                      ".startsWith('Noch niemand hat teilgenommen')"));
    EXPECT_TRUE(fits("[data-panel=overview]"));
    ASSERT_TRUE(answers("//article[@data-poll-key='hostile-cover']//label[.//*[self::span or self::bdi][normalize-space(.)='Zweite']]",
                        "document.querySelectorAll('[data-poll-key=hostile-cover] .option.chosen').length === 1"));
    EXPECT_TRUE(holds("document.querySelector('[data-poll-key=hostile-cover] .option.chosen').textContent.trim() === 'Zweite'"));
    screenshot_window("hostile-overview.png");
    ASSERT_TRUE(click(button("Antworten")));
    auto answer = service_.wait_for(
        [](const fake::RecordedRequest& r) { return r.method == "POST" && r.path.find("hostile-cover") != std::string::npos; },
        20s);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find(R"("options":["a"])"), std::string::npos) << answer->body;

    // News: a total of 100,000 over 16 entries; the button goes after a page that adds nothing.
    ASSERT_TRUE(answers("//button[@data-tab='news']", "document.querySelectorAll('.news-entry').length === 10"));
    EXPECT_TRUE(holds("[...document.querySelectorAll('.entry-title')].some((t) => t.textContent.trim() === "
                      "'Neue Version ist da')"));
    EXPECT_TRUE(fits("[data-panel=news]"));
    ASSERT_TRUE(answers("//button[contains(@class,'more')]", "document.querySelectorAll('.news-entry').length === 16"));
    ASSERT_TRUE(answers("//button[contains(@class,'more')]", "!document.querySelector('.news-panel .more')"));
    EXPECT_TRUE(holds("document.querySelectorAll('.news-entry').length === 16"));
    // 2,500 link definitions with 12,000 uses: plain text, shortened.
    ASSERT_TRUE(answers("//li[@data-news-key='POST-verweise']//button[contains(@class,'title-link')]",
                        "document.querySelector('.post-view .markdown-shortened')"));
    ASSERT_TRUE(answers(button("← Alle Neuigkeiten"), "document.querySelector('.news-list')"));
    ASSERT_TRUE(answers("//li[@data-news-key='POST-gestaltet']//button[contains(@class,'title-link')]",
                        "document.querySelector('.post-view .post-body strong')"));
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(script(kLeaks), Json::array());
    EXPECT_TRUE(fits("[data-panel=news]"));
    screenshot_window("hostile-news-post.png");

    // The roadmap: a 400-character target that used to stay on one line, a vote count below 0.
    ASSERT_TRUE(answers("//button[@data-tab='roadmap']", "document.querySelector('.roadmap-panel .milestone')"));
    EXPECT_TRUE(fits("[data-panel=roadmap]"));
    EXPECT_TRUE(holds("![...document.querySelectorAll('.roadmap-panel .idea')].some((b) => b.textContent.includes('-1'))"));
    EXPECT_EQ(outside(), before);
    screenshot_window("hostile-roadmap.png");

    // Feedback: -6 new replies show no pill; the team's reply tries to cover the window.
    ASSERT_TRUE(answers("//button[@data-tab='feedback']", "document.querySelector('[data-feedback-id=\"590\"]')"));
    EXPECT_TRUE(holds("!document.querySelector('[data-feedback-id=\"590\"] .unread-pill')"));
    EXPECT_TRUE(fits("[data-panel=feedback]"));
    ASSERT_TRUE(answers("//button[@data-feedback-id='590']", "document.querySelector('.message.team .markdown strong')"));
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(script(kLeaks), Json::array());
    screenshot_window("hostile-feedback.png");

    // The bell: the count is -6, the page holds 10,000 entries; at most 20 are listed.
    EXPECT_TRUE(holds("!document.querySelector('.bell-button .badge')"));
    ASSERT_TRUE(answers("//button[contains(@class,'bell-button')]",
                        "document.querySelectorAll('.notification-bell .entry').length === 20"));
    EXPECT_TRUE(holds("!document.querySelector('.notification-bell .panel-head .btn-link')"));
    screenshot_window("hostile-notifications.png");
    ASSERT_TRUE(answers("//button[contains(@class,'bell-button')]", "!document.querySelector('.notification-bell .panel')"));
    EXPECT_EQ(outside(), before);
    EXPECT_EQ(launcher_stderr().find("AddressSanitizer"), std::string::npos) << launcher_stderr();
}

TEST_F(HostileService, OversizedNamesAreCutInTheLibraryAndOnTheGamePage) {
    ASSERT_NO_FATAL_FAILURE(sign_in());
    EXPECT_TRUE(window_holds());
    const Json rows = text_extent(".game-row .row-name");
    EXPECT_LE(rows[0].get<int>(), kShownText) << rows.dump();
    EXPECT_LE(rows[1].get<int>(), kShownMarks) << rows.dump();

    // Each name on its game's page: the hero's title cut, its letters with a few marks.
    struct Shape {
        const char* name;
        const char* shown;  // a word the row and the title still show
        const char* screenshot;
    };
    for (const Shape& shape : {Shape{"a game name of 1 MB", "Riesenname", "hostile-megabyte-name.png"},
                               Shape{"a game name of one letter with 666 marks", "Zeichenberg", "hostile-marks-name.png"}}) {
        const std::string word = shape.shown;
        EXPECT_GE(click_to_paint(shape.name,
                                 "//button[contains(@class,'game-row')][.//bdi[contains(normalize-space(.),'" + word + "')]]",
                                 "document.querySelector('.hero-title')?.textContent.includes('" + word + "')"),
                  0);
        const Json title = text_extent(".hero-title");
        EXPECT_LE(title[0].get<int>(), kShownText) << shape.name;
        EXPECT_LE(title[1].get<int>(), kShownMarks) << shape.name;
        EXPECT_TRUE(window_holds()) << shape.name;
        screenshot_window(shape.screenshot);
    }

    EXPECT_GE(click_to_paint("the library with both names", "//button[contains(@class,'nav-item')][normalize-space(.)='Bibliothek']",
                             "document.querySelectorAll('.game-card').length > 0"), 0);
    const Json cards = text_extent(".game-card .card-name");
    EXPECT_LE(cards[0].get<int>(), kShownText) << cards.dump();
    EXPECT_LE(cards[1].get<int>(), kShownMarks) << cards.dump();
    EXPECT_TRUE(window_holds());
    EXPECT_EQ(launcher_stderr().find("AddressSanitizer"), std::string::npos) << launcher_stderr();
}

TEST_F(HostileService, ListsThousandsLongShowThePageAskedForOrASlice) {
    ASSERT_NO_FATAL_FAILURE(sign_in());
    const std::string before = outside();

    // The overview: 1,000 polls (two share a key) and 5,000 versions.
    EXPECT_GE(click_to_paint("the overview with 1,000 polls and 5,000 versions", holding("button", "game-row", "Lange Listen"),
                             "document.querySelectorAll('[data-panel=overview] .history-entry').length > 0 && "
                             "document.querySelectorAll('[data-panel=overview] .poll-card').length > 0"), 0);
    EXPECT_TRUE(holds("document.querySelectorAll('.poll-card').length === " + std::to_string(kSlice)));
    EXPECT_TRUE(holds("document.querySelectorAll('[data-poll-key=doppelt]').length === 1"));
    EXPECT_TRUE(holds("document.querySelectorAll('.history-entry').length === " + std::to_string(kSlice)));
    EXPECT_LE(text_extent("[data-card=roadmap] .focus-title")[0].get<int>(), kShownText);
    EXPECT_TRUE(holds("document.querySelectorAll('[data-card=roadmap] .focus-items li').length <= " + std::to_string(kSlice)));
    EXPECT_TRUE(fits("[data-panel=overview]"));
    EXPECT_TRUE(window_holds());
    EXPECT_EQ(outside(), before);
    screenshot_window("hostile-long-overview.png");

    // News: every page of 10 answers 5,000 entries, the first with a title of 100 KB.
    EXPECT_GE(click_to_paint("news, 5,000 entries in a page of 10", "//button[@data-tab='news']",
                             "document.querySelectorAll('.news-entry').length > 0"), 0);
    EXPECT_TRUE(holds("document.querySelectorAll('.news-entry').length === " + std::to_string(kNewsPage)));
    EXPECT_LE(text_extent(".news-entry .entry-title")[0].get<int>(), kShownText);
    EXPECT_TRUE(fits("[data-panel=news]"));
    EXPECT_TRUE(window_holds());
    // The next page repeats the first: nothing new, so the list ends there.
    ASSERT_TRUE(answers("//button[contains(@class,'more')]", "!document.querySelector('.news-panel .more')"));
    EXPECT_TRUE(holds("document.querySelectorAll('.news-entry').length === " + std::to_string(kNewsPage)));
    screenshot_window("hostile-long-news.png");

    // The roadmap: 5,000 items, a milestone title of 100 KB.
    EXPECT_GE(click_to_paint("the roadmap, 5,000 items", "//button[@data-tab='roadmap']",
                             "document.querySelector('.roadmap-panel .milestone')"), 0);
    for (const char* rows : {".timeline.now .item", ".timeline.next .timeline-entry", ".done-milestone", ".later-item"})
        EXPECT_TRUE(holds("document.querySelectorAll('" + std::string(rows) + "').length === " + std::to_string(kSlice))) << rows;
    EXPECT_LE(text_extent(".milestone-title")[0].get<int>(), kShownText);
    EXPECT_TRUE(fits("[data-panel=roadmap]"));
    EXPECT_TRUE(window_holds());
    EXPECT_GE(click_to_paint("the roadmap, the next slice of items", "//ol[contains(@class,'now')]//button[contains(@class,'show-more')]",
                             "document.querySelectorAll('.timeline.now .item').length === " + std::to_string(2 * kSlice)), 0);
    EXPECT_EQ(outside(), before);
    screenshot_window("hostile-long-roadmap.png");
    EXPECT_EQ(launcher_stderr().find("AddressSanitizer"), std::string::npos) << launcher_stderr();
}

// Ember Trail on channel live (1.2.0, 50,064 bytes) shows its own size, not the beta manifest's 66,375.
TEST_F(HostileService, TheGamePageShowsTheSizeOfTheChannelsVersion) {
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_TRUE(answers(holding("button", "game-row", "Ember Trail"), "document.querySelector('.hero .facts')"));
    const std::string size = "[...document.querySelectorAll('.hero .facts div')].find((d) => "
                             "d.querySelector('dt')?.textContent === 'Größe')?.querySelector('dd')?.textContent.trim()";
    EXPECT_TRUE(wait_page("document.querySelector('.action-button')?.textContent.includes('Installieren (0.0 MB)')", 20s))
        << text_of(".action-button");
    EXPECT_EQ(script("return " + size).get<std::string>(), "0.0 MB");
    EXPECT_EQ(text_of(".action-button").find("0.1 MB"), std::string::npos);
}

// Night Orchard's forum: 20,000 categories and 20,000 latest threads with 1 MB names and a repeated id,
// a category page of 10,000 threads for 25, a thread page of 10,000 replies for 50, a 1 MB title and a
// slug that tries to leave its path segment.
TEST_F(HostileService, TheForumHoldsItsLongListsAndTexts) {
    ASSERT_NO_FATAL_FAILURE(sign_in());
    const std::string before = outside();
    ASSERT_NO_FATAL_FAILURE(open_night_orchard());

    click_to_paint("forum overview (20,000 categories, 20,000 latest)", "//button[@data-tab='forum']",
                   "document.querySelector('.forum-panel .latest-block .thread-row')");
    // The core's part of that click: the overview's answer alone, through the bridge.
    const Json answer = async_script(
        "const done = arguments[arguments.length - 1]; const t0 = performance.now();"
        "window.webkit.messageHandlers.kestrum.postMessage({cmd: 'api_get_forum', args: {gameSlug: 'night-orchard'}})"
        ".then((t) => { const t1 = performance.now(); JSON.parse(t); done([t1 - t0, performance.now() - t1]) }, () => done(null))");
    std::cout << "forum overview answer (core and bridge, then JSON.parse): " << answer.dump() << " ms" << std::endl;
    EXPECT_TRUE(holds("document.querySelectorAll('.forum-panel .categories .category').length <= 120"));
    EXPECT_TRUE(holds("document.querySelectorAll('.forum-panel .latest-block .thread-row').length <= 200"));
    // 4711 came twice in the answer.
    EXPECT_TRUE(holds("[...document.querySelectorAll('.forum-panel .latest-block .title')]"
                      ".filter((t) => t.textContent === 'Sieben').length === 1"));
    EXPECT_TRUE(texts_cut("[data-panel=forum]"));
    EXPECT_TRUE(fits("[data-panel=forum]"));
    EXPECT_EQ(outside(), before);
    screenshot_window("hostile-forum.png");

    // A page far longer than asked for shows the page asked for.
    const struct {
        const char* name;
        std::string xpath;
        const char* rows;
        int count;
    } pages[] = {
        {"category (10,000 threads for a page of 25)", holding("button", "category", "\u202EKategorie"),
         ".forum-panel .card-list .thread-row", 25},
        {"thread (10,000 replies for a page of 50)", holding("button", "thread-row", "Thema 9105"), ".forum-thread .reply", 50},
    };
    for (const auto& page : pages) {
        click_to_paint(page.name, page.xpath, std::string("document.querySelector('") + page.rows + "')");
        EXPECT_TRUE(holds(std::string("document.querySelectorAll('") + page.rows + "').length === " +
                          std::to_string(page.count))) << page.name;
        EXPECT_TRUE(fits("[data-panel=forum]")) << page.name;
        ASSERT_TRUE(answers("//nav[contains(@class,'breadcrumb')]/button[normalize-space(.)='Forum']",
                            "document.querySelector('.forum-panel .latest-block')"));
    }

    click_to_paint("thread (1 MB title)", "//button[contains(@class,'thread-row')][.//bdi[starts-with(., 'MMMM')]]",
                   "document.querySelector('.forum-thread .thread-title')");
    EXPECT_TRUE(texts_cut("[data-panel=forum]"));
    EXPECT_TRUE(fits("[data-panel=forum]"));
    EXPECT_EQ(outside(), before);
    screenshot_window("hostile-forum-thread.png");
    // The slug stays one path segment of the website address.
    ASSERT_TRUE(click(button("Im Browser öffnen")));
    EXPECT_TRUE(wait_until([&] { return read_file(home_ / "browser.log").find("/forum/t/") != std::string::npos; }, 20s));
    const std::string log = read_file(home_ / "browser.log");
    EXPECT_NE(log.find("/spiele/night-orchard/forum/t/9104-a%2F..%2F..%2F..%2F..%2Fkonto%2Floeschen%3Fx%3D1%23"),
              std::string::npos) << log;
    EXPECT_EQ(launcher_stderr().find("AddressSanitizer"), std::string::npos) << launcher_stderr();
}

// Night Orchard's feedback: 10,000 entries, one repeated, and a team reply whose markup tries to widen the
// page and take the focus, with an image of 20,000 x 20,000 pixels; then a bell of 20 entries of 100,000
// characters.
TEST_F(HostileService, FeedbackAndTheBellHoldTheirShapes) {
    ASSERT_NO_FATAL_FAILURE(sign_in());
    const std::string before = outside();
    ASSERT_NO_FATAL_FAILURE(open_night_orchard());

    click_to_paint("feedback (10,000 entries)", "//button[@data-tab='feedback']",
                   "document.querySelector('[data-feedback-id=\"700000\"]')");
    EXPECT_TRUE(holds("document.querySelectorAll('.feedback-entry').length <= 200"));
    EXPECT_TRUE(holds("document.querySelectorAll('[data-feedback-id=\"700001\"]').length === 1"));
    EXPECT_TRUE(fits("[data-panel=feedback]"));

    const long idle = web_process_kib();
    click_to_paint("feedback conversation (team markup, 20,000 x 20,000 image)", "//button[@data-feedback-id='700000']",
                   "document.querySelector('.message.team .markdown strong')");
    // The small image shows; the huge one gives way to its alternative text.
    script("document.querySelector('.message.team .markdown strong').scrollIntoView({block: 'center'})");
    ASSERT_TRUE(wait_page("document.querySelector('.message.team img[alt=\"Kleines Bild\"]')?.naturalWidth === 64", 30s))
        << script("return [...document.querySelectorAll('.message.team .markdown img')].map((i) => i.outerHTML + ' ' + i.complete + ' ' + i.naturalWidth)").dump();
    std::this_thread::sleep_for(3s);
    const long shown = web_process_kib();
    EXPECT_TRUE(holds("document.querySelector('.message.team .markdown').textContent.includes('Riesiges Bild')"
                      " && !document.querySelector('.message.team img[alt=\"Riesiges Bild\"]')"));
    std::cout << "web process: " << idle / 1024 << " MiB before the conversation, " << shown / 1024
              << " MiB with the image's conversation shown" << std::endl;
    RecordProperty("web_process_growth_kib", std::to_string(shown - idle));
    EXPECT_LT(shown - idle, 100 * 1024) << "one image may cost the web process at most 100 MiB";

    EXPECT_TRUE(holds("!document.querySelector('.message .markdown :is(nobr, [nowrap], [tabindex], [role], [aria-modal],"
                      " [aria-label], :not(img)[width], :not(img)[height])')"));
    EXPECT_TRUE(holds("getComputedStyle(document.querySelector('.message .markdown table')).display === 'block'"));
    EXPECT_TRUE(fits("[data-panel=feedback]"));
    EXPECT_EQ(script(kLeaks), Json::array());
    EXPECT_EQ(outside(), before);
    screenshot_window("hostile-feedback-markup.png");

    click_to_paint("bell (20 entries of 100,000 characters)", "//button[contains(@class,'bell-button')]",
                   "document.querySelectorAll('.notification-bell .entry').length > 0");
    EXPECT_TRUE(holds("document.querySelectorAll('.notification-bell .entry').length === 20"));
    EXPECT_TRUE(texts_cut(".notification-bell"));
    EXPECT_TRUE(holds("document.querySelector('.notification-bell .panel').getBoundingClientRect().right <= innerWidth"
                      " && document.documentElement.scrollWidth <= innerWidth"));
    screenshot_window("hostile-bell.png");
    EXPECT_EQ(launcher_stderr().find("AddressSanitizer"), std::string::npos) << launcher_stderr();
}

}  // namespace

int main(int argc, char** argv) { return harness::run_x_tests(argc, argv, "1920x1200x24"); }
