// The real launcher against a hostile service (the fake service's hostile mode): team text that tries
// to cover the window, counts below 0, totals that overstate, 10,000 notifications for a page of 20,
// right-to-left overrides and 400-character words. The page must answer clicks and leave everything
// outside the panel that shows the text as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

    fake::FakeService service_;
};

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

}  // namespace

int main(int argc, char** argv) { return harness::run_x_tests(argc, argv, "1920x1200x24"); }
