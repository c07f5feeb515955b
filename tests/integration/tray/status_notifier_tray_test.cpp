// Drives the real tray over a private session bus, acting as the StatusNotifierWatcher and as
// the tray host that reads and clicks the menu.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "desktop_integration/main_window.h"
#include "desktop_integration/tray.h"
#include "platform/tray/accelerator.h"
#include "platform/tray/system_tray.h"
#include "support/fake_app.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace tessarin {
namespace {

using testing::call_and_pump;
using testing::FakeApp;
using testing::PrivateBus;
using testing::pump_until;

// One bus serves the whole test program. It is started before the first test and ended in
// TearDown, before static objects are destroyed. The member is static so that the fixture can
// reach it without holding the environment object.
class BusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    bus = std::make_unique<PrivateBus>();
    // This thread stands for the program's main thread, which holds the default main context.
    g_main_context_acquire(g_main_context_default());
  }
  void TearDown() override { bus.reset(); }
  static inline std::unique_ptr<PrivateBus> bus;
};
// The initializer runs before main, and so before gtest starts the environments. gtest takes
// ownership of the object; the variable exists only to make the call happen.
[[maybe_unused]] auto* const kBusEnvironment =
    ::testing::AddGlobalTestEnvironment(new BusEnvironment);

// GDBus answers from this description: a member that is not listed here is refused before any
// handler of Watcher runs. The second description below relies on this to make the host property
// fail.
constexpr const char* kWatcherXml = R"xml(
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface></node>)xml";
// A watcher of an older kind, which cannot say whether a host is there.
constexpr const char* kWatcherWithoutHostPropertyXml = R"xml(
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
</interface></node>)xml";

// The tray host's side: the watcher that items register with, and whether a host shows them.
class Watcher {
 public:
  // The object is registered before the name is taken. An item may call as soon as it sees the
  // name appear, and has to find the object there. The callbacks get this as their data, so the
  // Watcher must stay where it is while registered.
  explicit Watcher(GDBusConnection* connection, bool host = true, const char* xml = kWatcherXml)
      : connection_(connection), host_(host) {
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    // No setter is given, since the one property is read-only.
    static const GDBusInterfaceVTable vtable = {
        &Watcher::on_method, &Watcher::on_property, nullptr, {}};
    id_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                            info_->interfaces[0], &vtable, this, nullptr, nullptr);
    EXPECT_TRUE(testing::own_name(connection_, "org.kde.StatusNotifierWatcher"));
  }
  // The connection belongs to the fixture and lives on, so the name does not go away by itself.
  // ReleaseName is what lets the tray see the watcher leave, and a later Watcher on the same
  // connection can then take the name anew.
  ~Watcher() {
    g_dbus_connection_unregister_object(connection_, id_);
    g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "ReleaseName",
                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), nullptr,
                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_dbus_node_info_unref(info_);
  }
  // A tray host starts or stops, announced as watchers do.
  void set_host(bool host) {
    // Set before the signal goes out, so an item that reads the property in answer to it gets the
    // new value.
    host_ = host;
    g_dbus_connection_emit_signal(
        connection_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
        host ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr, nullptr);
  }
  // The names that items sent, in order of arrival. GDBus delivers the calls through the main
  // context of this thread, so the list grows only while the test pumps, and needs no lock.
  std::vector<std::string> registered;

 private:
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    const gchar* service = nullptr;
    // "&s" lends a pointer into the parameters; emplace_back copies the text before the call ends.
    g_variant_get(parameters, "(&s)", &service);
    static_cast<Watcher*>(data)->registered.emplace_back(service);
    // The method has no result, but the call still has to be completed, or the item would wait for
    // its answer until the timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GError**, gpointer data) {
    // The description lists a single property, so its name need not be checked.
    return g_variant_new_boolean(static_cast<Watcher*>(data)->host_);
  }
  GDBusConnection* connection_;
  bool host_;
  GDBusNodeInfo* info_ = nullptr;
  guint id_ = 0;
};

// One menu node of a GetLayout answer.
struct MenuNode {
  int id = 0;
  std::map<std::string, std::string> props;  // printed GVariant values
  std::vector<MenuNode> children;
};

// A node is its id, its properties and its children. The function calls itself for each child, so
// the result has the shape of the menu. The caller keeps its reference to node.
MenuNode parse_layout(GVariant* node) {
  MenuNode out;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &out.id, &props, &children);
  GVariantIter iter;
  g_variant_iter_init(&iter, props);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The key is borrowed from the dictionary, while the value is a new reference that has to be
  // released in each turn.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    // Printed without type names: a string keeps its quotes and a number stands bare, so the label
    // Hide is stored as "'Hide'" and a toggle state of 1 as "1". The tests compare with these
    // forms.
    gchar* printed = g_variant_print(value, FALSE);
    out.props[key] = printed;
    g_free(printed);
    g_variant_unref(value);
  }
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Children are held in an array of variants, so each is taken out of the array first and then
    // out of its wrapper.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    out.children.push_back(parse_layout(child));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return out;
}

// The test plays the desktop's side through host_, while the tray runs in the same thread. Calls
// to the tray therefore go through call_and_pump, which keeps the main loop turning while it
// waits; a plain blocking call would keep this thread from serving the tray's side.
class TrayOverDbus : public ::testing::Test {
 protected:
  void SetUp() override { host_ = BusEnvironment::bus->connect(); }
  void TearDown() override {
    // The menu items are dropped before the tray, and the short pumping lets the work that this
    // leaves on the main loop finish before the connection is released and the next test begins.
    desktop_.status_items.clear();
    desktop_.tray.reset();
    testing::pump_for(std::chrono::milliseconds(20));
    g_object_unref(host_);
  }

  void build() {
    // Two pixels in one row, with eight different bytes, so that a swapped channel or pixel shows
    // in the IconPixmap check.
    platform::TrayImage image{2, 1, {10, 20, 30, 255, 40, 50, 60, 128}};
    auto status = desktop_integration::build_tray(context_, *provider_, image);
    // An ASSERT in a helper ends the helper and not the test; the same holds for click and
    // item_call. The tests notice a failed build when no item registers.
    ASSERT_TRUE(status.ok()) << status.error();
  }

  MenuNode layout(const std::string& item) {
    std::string error;
    // Asks for the menu from its root (id 0), to any depth (-1), with an empty list of names,
    // which stands for all properties.
    GVariant* reply =
        call_and_pump(host_, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error);
    EXPECT_NE(reply, nullptr) << error;
    // An empty node has no children, so the size checks in the tests fail cleanly before anything
    // is indexed.
    if (reply == nullptr) return {};
    guint revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    MenuNode node = parse_layout(root);
    g_variant_unref(root);
    g_variant_unref(reply);
    return node;
  }

  void click(const std::string& item, int id) {
    // The arguments are the item's id, the kind of event, its unused data and a timestamp of 0.
    GVariant* reply =
        call_and_pump(host_, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }

  // Fits Activate, SecondaryActivate and ContextMenu alike, since each takes the two screen
  // coordinates.
  void item_call(const std::string& item, const char* method) {
    GVariant* reply =
        call_and_pump(host_, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                      method, g_variant_new("(ii)", 0, 0));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }

  std::string property(const std::string& item, const char* name) {
    GVariant* reply =
        call_and_pump(host_, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                      "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    // A failed read gives a text that no printed value equals, so the comparison in the test shows
    // it.
    if (reply == nullptr) return "<none>";
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    gchar* printed = g_variant_print(value, FALSE);
    std::string out = printed;
    g_free(printed);
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
  }

  testing::TempDir dir_;
  // Declared after dir_, whose path it needs, and before the states, so that the variable is set
  // by the time they are built.
  testing::ScopedEnv env_{"LOCALAPPDATA", dir_.path().c_str()};
  GDBusConnection* host_ = nullptr;
  desktop_integration::DesktopState desktop_;
  lifecycle::LifecycleState lifecycle_;
  crypto::CryptoState crypto_;
  FakeApp app_;
  // Refers to the four members above, which therefore have to come first.
  desktop_integration::DesktopContext context_{desktop_, lifecycle_, crypto_, app_};
  // As the last member it is the first to be destroyed. TearDown has dropped the tray by then,
  // while the provider was still alive.
  std::unique_ptr<platform::TrayProvider> provider_ = platform::make_system_tray_provider();
};

TEST_F(TrayOverDbus, RegistersAndServesItsPropertiesAndMenu) {
  Watcher watcher(host_);
  build();
  ASSERT_TRUE(pump_until([&] { return !watcher.registered.empty(); }));
  // A copy, since the list may grow and move its strings while later calls pump.
  const std::string item = watcher.registered[0];
  EXPECT_TRUE(item.starts_with("org.kde.StatusNotifierItem-")) << item;
  // Registering is not enough: the tray also has to learn from the watcher that a host is there,
  // and that answer comes later, hence a second wait.
  EXPECT_TRUE(pump_until([&] { return desktop_integration::tray_shown_by_host(desktop_); }));

  EXPECT_EQ(property(item, "Id"), "'tessarin-tray'");
  EXPECT_EQ(property(item, "Status"), "'Active'");
  EXPECT_EQ(property(item, "ItemIsMenu"), "false");
  EXPECT_EQ(property(item, "Menu"), "'/MenuBar'");
  EXPECT_EQ(property(item, "ToolTip"), "('', [], 'Tessarin', '')");
  // RGBA (10,20,30,255) (40,50,60,128) becomes ARGB in network order.
  EXPECT_EQ(property(item, "IconPixmap"),
            "[(2, 1, [0xff, 0x0a, 0x14, 0x1e, 0x80, 0x28, 0x32, 0x3c])]");

  MenuNode root = layout(item);
  // Fatal, because the lines below index up to the sixth child.
  ASSERT_EQ(root.children.size(), 6u);
  EXPECT_EQ(root.children[0].props["label"], "'Show Tessarin'");
  EXPECT_EQ(root.children[0].props["shortcut"], "[['Control', 'Shift', 'O']]");
  EXPECT_EQ(root.children[1].props["label"], "'Hide'");
  EXPECT_EQ(root.children[2].props["type"], "'separator'");
  EXPECT_EQ(root.children[3].props["label"], "'Set status'");
  EXPECT_EQ(root.children[3].props["children-display"], "'submenu'");
  EXPECT_EQ(root.children[4].props["type"], "'separator'");
  EXPECT_EQ(root.children[5].props["label"], "'Quit Tessarin'");
  const auto& statuses = root.children[3].children;
  ASSERT_EQ(statuses.size(), 4u);
  const char* labels[] = {"'available'", "'away'", "'busy'", "'invisible'"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(statuses[i].props.at("label"), labels[i]);
    EXPECT_EQ(statuses[i].props.at("toggle-type"), "'checkmark'");
    // An item that is not checked may leave toggle-state out altogether, so a missing entry counts
    // as off. None of the four may be on at the start.
    EXPECT_NE(statuses[i].props.count("toggle-state") ? statuses[i].props.at("toggle-state") : "",
              "1")
        << labels[i];
  }
}

TEST_F(TrayOverDbus, MenuClicksReachTheDesktopIntegration) {
  Watcher watcher(host_);
  build();
  ASSERT_TRUE(pump_until([&] { return !watcher.registered.empty(); }));
  const std::string item = watcher.registered[0];
  MenuNode root = layout(item);
  ASSERT_EQ(root.children.size(), 6u);
  const auto& statuses = root.children[3].children;

  click(item, statuses[1].id);  // away
  ASSERT_TRUE(pump_until([&] { return !app_.events().empty(); }));
  EXPECT_EQ(app_.events()[0].name, "tessarin-tray-status");
  EXPECT_EQ(json::dump(app_.events()[0].payload), R"({"status":"away"})");
  // Fetches the layout afresh each turn, since the check mark changes some time after the click
  // was answered.
  ASSERT_TRUE(pump_until(
      [&] { return layout(item).children[3].children[1].props["toggle-state"] == "1"; }));
  MenuNode after = layout(item);
  // The statuses exclude each other: with "away" checked, the other three have to be off.
  for (int i : {0, 2, 3}) EXPECT_NE(after.children[3].children[i].props["toggle-state"], "1") << i;

  app_.window.visible = false;
  // The ids come from the layout read before the status changed, so they have to stay valid across
  // that change. The same goes for the quit item below.
  click(item, root.children[0].id);  // show
  // Waits for all three calls before the list is compared, as the order counts too: a minimized
  // window has to be restored before it can take the focus.
  ASSERT_TRUE(pump_until([&] { return app_.window.calls.size() == 3; }));
  EXPECT_EQ(app_.window.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));

  click(item, root.children[5].id);  // quit
  ASSERT_TRUE(pump_until([&] { return !app_.exit_requests.empty(); }));
  EXPECT_EQ(app_.exit_requests, std::vector<int>{0});
}

TEST_F(TrayOverDbus, ActivateTogglesTheWindowAndContextMenuDoesNot) {
  Watcher watcher(host_);
  build();
  ASSERT_TRUE(pump_until([&] { return !watcher.registered.empty(); }));
  const std::string item = watcher.registered[0];

  item_call(item, "ContextMenu");
  item_call(item, "SecondaryActivate");
  // There is no event to wait for when nothing should happen, so the test gives a wrong reaction
  // 50 ms to show itself.
  testing::pump_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(app_.window.calls.empty());

  item_call(item, "Activate");
  ASSERT_TRUE(pump_until([&] { return !app_.window.calls.empty(); }));
  // The window starts out visible, so the first Activate hides it and the second one shows it.
  EXPECT_EQ(app_.window.calls, std::vector<std::string>{"hide"});
  // Emptied so that the count of three below covers the second Activate alone.
  app_.window.calls.clear();
  item_call(item, "Activate");
  ASSERT_TRUE(pump_until([&] { return app_.window.calls.size() == 3; }));
  EXPECT_EQ(app_.window.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
}

TEST_F(TrayOverDbus, RegistersWhenATrayHostStartsLater) {
  ::testing::internal::CaptureStderr();
  // Built with no watcher on the bus. This still has to succeed, and the log line below is the one
  // sign that nobody shows the tray.
  build();
  testing::pump_for(std::chrono::milliseconds(100));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[tessarin] tray: no tray host"), std::string::npos) << err;
  EXPECT_FALSE(desktop_integration::tray_shown_by_host(desktop_));

  // The appearing name alone has to make the tray register; build() is not called again.
  Watcher watcher(host_);
  ASSERT_TRUE(pump_until([&] { return !watcher.registered.empty(); }));
  EXPECT_TRUE(watcher.registered[0].starts_with("org.kde.StatusNotifierItem-"));
  EXPECT_TRUE(pump_until([&] { return desktop_integration::tray_shown_by_host(desktop_); }));
}

// Shown only while registered with a watcher that reports a host: a watcher without a host,
// one whose host comes and goes, one that cannot answer, one that leaves the bus.
TEST_F(TrayOverDbus, ShownByHostFollowsTheWatchersHost) {
  {
    // The inner block ends the watcher's life at a chosen point, so the check after it sees the
    // name leave the bus.
    Watcher watcher(host_, /*host=*/false);
    build();
    ASSERT_TRUE(pump_until([&] { return !watcher.registered.empty(); }));
    // Gives the answer about the host time to arrive, so that the value is false because of the
    // answer and not for want of one.
    testing::pump_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(desktop_integration::tray_shown_by_host(desktop_));

    watcher.set_host(true);
    EXPECT_TRUE(pump_until([&] { return desktop_integration::tray_shown_by_host(desktop_); }));
    watcher.set_host(false);
    EXPECT_TRUE(pump_until([&] { return !desktop_integration::tray_shown_by_host(desktop_); }));
    // Put back to true before the block ends, so the change to false afterwards can come from
    // nothing but the watcher's leaving.
    watcher.set_host(true);
    EXPECT_TRUE(pump_until([&] { return desktop_integration::tray_shown_by_host(desktop_); }));
  }
  // The watcher left the bus.
  EXPECT_TRUE(pump_until([&] { return !desktop_integration::tray_shown_by_host(desktop_); }));

  // The host flag is true, but this description lacks the property, so reading it gives an error.
  // The tray registers all the same and has to count the missing answer as no host.
  Watcher older(host_, true, kWatcherWithoutHostPropertyXml);
  ASSERT_TRUE(pump_until([&] { return !older.registered.empty(); }));
  testing::pump_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(desktop_integration::tray_shown_by_host(desktop_));
}

TEST(TrayAccelerator, HostNotationToDbusmenuKeys) {
  using Keys = std::vector<std::string>;
  // "CmdOrCtrl" and "Ctrl" both become "Control", the name dbusmenu uses; the other parts keep
  // their spelling and order.
  EXPECT_EQ(platform::dbusmenu_shortcut_keys("CmdOrCtrl+Shift+O"), (Keys{"Control", "Shift", "O"}));
  EXPECT_EQ(platform::dbusmenu_shortcut_keys("Alt+F4"), (Keys{"Alt", "F4"}));
  // The plus is both separator and key here: the first one ends "Ctrl" and the second is the key
  // itself. Splitting at every plus would lose it and leave empty parts.
  EXPECT_EQ(platform::dbusmenu_shortcut_keys("Ctrl++"), (Keys{"Control", "+"}));
}

}  // namespace
}  // namespace tessarin
