/*
 * Builds the tray through a fake provider and then plays menu and icon events into it. What the
 * tray asked for is read from the recorded description; what an event did is read from the fake
 * window's calls, the emitted events and the exit requests. The tests that send events build the
 * tray first, because status choices act on check items that build_tray has collected. The order
 * of window calls is compared exactly, not just their presence.
 */
#include "desktop_integration/tray.h"

#include <gtest/gtest.h>

#include <map>

#include "desktop_fixture.h"
#include "desktop_integration/main_window.h"
#include "desktop_integration/tray_menu.h"

namespace tessarin::desktop_integration {
namespace {

using platform::TrayIconEvent;
using platform::TrayMenuEntry;

// Stands in for the platform: it keeps the description it was given and makes a check item for
// each submenu child, so tests can look at both afterwards.
class FakeProvider final : public platform::TrayProvider {
 public:
  Result<std::unique_ptr<platform::TrayIcon>> create(platform::TrayDescription made) override {
    auto tray = std::make_unique<FakeTray>();
    for (const auto& entry : made.menu) {
      for (const auto& child : entry.children) {
        tray->items[child.id] = std::make_shared<FakeCheckItem>(child.id, child.checked);
      }
    }
    // Taken before the tray is moved into the result. The pointer does not own the tray and is
    // valid only as long as the receiver keeps it.
    last = tray.get();
    // Moved last, since the loop above still reads the menu.
    description = std::move(made);
    return std::unique_ptr<platform::TrayIcon>(std::move(tray));
  }
  platform::TrayDescription description;
  FakeTray* last = nullptr;
};

// Adds the provider to the shared desktop world, so each test starts with no tray and an empty
// record.
class Tray : public DesktopTest {
 protected:
  // A failed ASSERT in here ends only this helper, and the calling test goes on.
  void build() {
    platform::TrayImage image{1, 1, {0, 0, 0, 255}};
    ASSERT_TRUE(build_tray(context_, provider_, image).ok());
  }
  // Copies the present check marks into a map by id, so one comparison covers all items. It needs
  // a built tray, because it reads through last.
  std::map<std::string, bool> checks() const {
    std::map<std::string, bool> out;
    for (const auto& [id, item] : provider_.last->items) out[id] = item->checked;
    return out;
  }

  FakeProvider provider_;
};

TEST_F(Tray, MenuIsLaidOutInOrder) {
  build();
  const auto& menu = provider_.description.menu;
  EXPECT_EQ(provider_.description.id, "tessarin-tray");
  EXPECT_EQ(provider_.description.tooltip, "Tessarin");
  // ASSERT stops the test before the indexing below could run past the end of a shorter menu.
  ASSERT_EQ(menu.size(), 6u);
  using Kind = TrayMenuEntry::Kind;
  EXPECT_EQ(menu[0].id, "show");
  EXPECT_EQ(menu[0].text, "Show Tessarin");
  EXPECT_EQ(menu[0].accelerator, "CmdOrCtrl+Shift+O");
  EXPECT_EQ(menu[1].id, "hide");
  EXPECT_EQ(menu[1].text, "Hide");
  EXPECT_EQ(menu[2].kind, Kind::kSeparator);
  EXPECT_EQ(menu[3].kind, Kind::kSubmenu);
  EXPECT_EQ(menu[3].text, "Set status");
  ASSERT_EQ(menu[3].children.size(), 4u);
  const char* names[] = {"available", "away", "busy", "invisible"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(menu[3].children[i].kind, Kind::kCheckItem);
    EXPECT_EQ(menu[3].children[i].id, std::string("status-") + names[i]);
    EXPECT_EQ(menu[3].children[i].text, names[i]);
    // No status is marked when the menu is built; a mark appears only after a choice.
    EXPECT_FALSE(menu[3].children[i].checked);
  }
  EXPECT_EQ(menu[4].kind, Kind::kSeparator);
  EXPECT_EQ(menu[5].id, "quit");
  EXPECT_EQ(menu[5].text, "Quit Tessarin");
  // The desktop state has to keep the four items, as later events change their marks through it.
  EXPECT_EQ(desktop_.status_items.size(), 4u);
  EXPECT_NE(desktop_.tray, nullptr);
}

TEST_F(Tray, NoImageIsAnError) {
  // Without an image the tray is refused with an error instead of being built without an icon.
  auto status = build_tray(context_, provider_, std::nullopt);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "tray icon unavailable");
}

TEST_F(Tray, StatusItemsCheckOneAndEmitTheChoice) {
  build();
  on_tray_menu_event(context_, "status-away");
  EXPECT_EQ(checks(), (std::map<std::string, bool>{{"status-available", false},
                                                   {"status-away", true},
                                                   {"status-busy", false},
                                                   {"status-invisible", false}}));
  // Choosing busy must also clear the mark on away, which the first choice had set.
  on_tray_menu_event(context_, "status-busy");
  EXPECT_FALSE(checks()["status-away"]);
  EXPECT_TRUE(checks()["status-busy"]);
  EXPECT_EQ(desktop_.status, "busy");
  ASSERT_EQ(app_.events().size(), 2u);
  EXPECT_EQ(app_.events()[0].name, "tessarin-tray-status");
  EXPECT_EQ(json::dump(app_.events()[0].payload), R"({"status":"away"})");
  EXPECT_EQ(json::dump(app_.events()[1].payload), R"({"status":"busy"})");

  // Ids that only look like status items change nothing.
  for (const char* id :
       {"status-", "status-Away", "status-away ", "status-offline", "available", ""}) {
    // Matching is exact: a wrong case, a trailing space, an unknown status or a missing prefix
    // must neither change the status nor emit an event.
    on_tray_menu_event(context_, id);
  }
  EXPECT_EQ(desktop_.status, "busy");
  EXPECT_EQ(app_.events().size(), 2u);
}

TEST_F(Tray, ShowHideAndQuit) {
  build();
  app_.window.visible = false;
  on_tray_menu_event(context_, "show");
  EXPECT_EQ(app_.window.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  app_.window.calls.clear();
  on_tray_menu_event(context_, "hide");
  EXPECT_EQ(app_.window.calls, std::vector<std::string>{"hide"});

  on_tray_menu_event(context_, "quit");
  // One request with exit code 0. The second quit must not add another.
  EXPECT_EQ(app_.exit_requests, std::vector<int>{0});
  on_tray_menu_event(context_, "quit");  // the shutdown already ran
  EXPECT_EQ(app_.exit_requests, std::vector<int>{0});
}

TEST_F(Tray, OnlyALeftReleaseTogglesTheWindow) {
  build();
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::ButtonState;
  // Each entry differs from a left-button click release in its kind, button or button state, so
  // each of the three conditions is tested on its own.
  const TrayIconEvent ignored[] = {
      {K::kClick, B::kLeft, S::kDown}, {K::kClick, B::kRight, S::kUp},
      {K::kClick, B::kMiddle, S::kUp}, {K::kDoubleClick, B::kLeft, S::kUp},
      {K::kEnter, B::kLeft, S::kUp},   {K::kMove, B::kLeft, S::kUp},
      {K::kLeave, B::kLeft, S::kUp},
  };
  for (const auto& event : ignored) on_tray_icon_event(context_, event);
  EXPECT_TRUE(app_.window.calls.empty());

  const TrayIconEvent left_release{K::kClick, B::kLeft, S::kUp};
  app_.window.visible = false;
  on_tray_icon_event(context_, left_release);
  EXPECT_EQ(app_.window.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  app_.window.calls.clear();
  // The same event now hides the window, because the first click made it visible. The test does
  // not set the flag in between.
  on_tray_icon_event(context_, left_release);
  EXPECT_EQ(app_.window.calls, std::vector<std::string>{"hide"});

  // A minimised window is visible in the platform's sense: the click hides it.
  app_.window.calls.clear();
  // The platform's visible flag decides alone, so minimised does not lead to the window being
  // shown again.
  app_.window.visible = true;
  app_.window.minimised = true;
  on_tray_icon_event(context_, left_release);
  EXPECT_EQ(app_.window.calls, std::vector<std::string>{"hide"});
}

TEST_F(Tray, WithoutAMainWindowNothingHappens) {
  build();
  // The tray outlives the window here: the events must return quietly when the application has no
  // main window to act on.
  app_.has_window = false;
  on_tray_menu_event(context_, "show");
  on_tray_menu_event(context_, "hide");
  on_tray_icon_event(context_, {});
  EXPECT_TRUE(app_.window.calls.empty());
}

}  // namespace
}  // namespace tessarin::desktop_integration
