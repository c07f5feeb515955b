// StatusNotifierItem over GDBus with a dbusmenu menu.
//
// The item owns the name "org.kde.StatusNotifierItem-PID-N" and serves the object
// /StatusNotifierItem; its menu is the dbusmenu server at /MenuBar. It registers with the
// StatusNotifierWatcher whenever that name appears on the bus, so a tray host that starts later
// (or restarts) still shows the icon. Without a session bus the icon stays invisible; neither
// case fails start-up.
//
// The icon counts as shown while the item is registered with a watcher whose
// IsStatusNotifierHostRegistered property is true. The property is read after each
// registration and again whenever the watcher announces a host coming or going; a watcher that
// cannot answer it counts as one without a host.
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <map>

#include "common/log.h"
#include "platform/runtime/main_thread.h"
#include "platform/tray/accelerator.h"
#include "platform/tray/system_tray.h"

namespace tessarin::platform {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
// Used in three places that must agree: the menu server exports here, probe_menu asks here, and
// the Menu property sends hosts here.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// The count is compared after being raised, so the 301st probe without a menu ends the waiting:
// 300 pauses of 10 ms, about 3 seconds plus the time the calls take.
constexpr int kMaxMenuProbes = 300;  // 10 ms apart
// Both signals lead to the same handler, which reads the property again instead of trusting the
// signal's name. host_signal_ids_ has one slot for each entry here.
constexpr const char* kHostSignals[] = {"StatusNotifierHostRegistered",
                                        "StatusNotifierHostUnregistered"};

// Parsed in start(), which exports the first interface in it. A property added here also needs a
// branch in on_property, otherwise reading it gives an error.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Takes over the error and frees it. Only the local copy of the pointer is reset, so a caller must
// not use its own pointer afterwards. With a null error the fallback is the text.
std::string take_error(GError* error, const char* fallback) {
  std::string text = error != nullptr ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

// ARGB32 in network byte order, as StatusNotifierItem pixmaps are.
GVariant* pixmap_variant(const TrayImage& image) {
  // Moves alpha from the end of each pixel to the front: the bytes 10 20 30 FF (red, green, blue,
  // alpha) become FF 10 20 30. The loop condition needs four whole bytes, so a cut-off last pixel
  // is not read and stays zero.
  std::vector<std::uint8_t> argb(image.rgba.size());
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    argb[i] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // The bytes are copied into the variant, so argb may go out of scope. The variant is floating
  // and the builder takes it over through the @ay in the format.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint>(image.width),
                        static_cast<gint>(image.height), bytes);
  return g_variant_builder_end(&builder);
}

// The element type has to be named, because an array without children gives GVariant nothing to
// infer it from.
GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Handle through which the program sets the tick of one menu entry. It holds its own reference to
// the menu item, so a handle kept by a caller after the tray is destroyed still points at a live
// object.
class DbusCheckItem final : public TrayCheckItem {
 public:
  DbusCheckItem(std::string id, DbusmenuMenuitem* item)
      : id_(std::move(id)), item_(DBUSMENU_MENUITEM(g_object_ref(item))) {}
  ~DbusCheckItem() override { g_object_unref(item_); }
  std::string_view id() const override { return id_; }
  Status set_checked(bool checked) override {
    TESSARIN_ON_MAIN_THREAD("tray: a status item");
    // Changes the property on the item itself; the menu server that serves the tree passes the
    // change on to the hosts.
    dbusmenu_menuitem_property_set_int(item_, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                               : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    return {};
  }

 private:
  std::string id_;
  DbusmenuMenuitem* item_;
};

// The tray icon as a chain of callbacks on the main loop. start() builds the menu and exports the
// item, then probe_menu repeats until the menu is served; watch_for_host follows, each appearance
// of the watcher triggers a registration, and each successful registration triggers a query for a
// host. The callbacks carry a raw pointer to this object. The asynchronous calls share
// cancellable_, and their callbacks test for cancellation before they touch that pointer, which
// lets the object be destroyed while calls are still under way.
class StatusNotifierTray final : public TrayIcon {
 public:
  explicit StatusNotifierTray(TrayDescription description) : description_(std::move(description)) {}

  // Copes with a tray that start() left half built, since each step checks whether its member was
  // ever set. Timer, subscriptions and pending calls are stopped first, because each would
  // otherwise call back into freed memory; the connection is released last, as the steps before it
  // use it.
  ~StatusNotifierTray() override {
    if (probe_timer_ != 0) g_source_remove(probe_timer_);
    for (guint id : host_signal_ids_) {
      if (id != 0) g_dbus_connection_signal_unsubscribe(connection_, id);
    }
    if (cancellable_ != nullptr) {
      // Pending calls still run their callbacks later, with a cancelled error, and return there
      // without using the pointer to this object.
      g_cancellable_cancel(cancellable_);
      g_object_unref(cancellable_);
    }
    if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
    if (connection_ != nullptr && object_id_ != 0) {
      g_dbus_connection_unregister_object(connection_, object_id_);
    }
    if (connection_ != nullptr && !bus_name_.empty()) {
      // The session connection is shared within the process and may outlive the tray, so the name
      // has to be given back explicitly. No callback is passed, so destruction does not wait for
      // the answer.
      g_dbus_connection_call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "ReleaseName",
                             g_variant_new("(s)", bus_name_.c_str()), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    if (server_ != nullptr) g_object_unref(server_);
    if (root_ != nullptr) g_object_unref(root_);
    if (node_info_ != nullptr) g_dbus_node_info_unref(node_info_);
    if (connection_ != nullptr) g_object_unref(connection_);
  }

  // Returns success without a session bus, but an error when the item cannot be exported or its
  // name cannot be requested. The calls for the connection and the name block; everything after
  // probe_menu runs from the main loop.
  Status start() {
    TESSARIN_ON_MAIN_THREAD("tray: start");
    // Comes before the bus is tried, so check_item finds its entries even when the icon stays
    // hidden.
    build_menu();
    GError* error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (connection_ == nullptr) {
      log_line("tray: no session bus, the tray icon stays hidden: " +
               take_error(error, "unknown error"));
      return {};
    }
    node_info_ = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (node_info_ == nullptr)
      return fail("tray: " + take_error(error, "bad interface description"));
    // The setter slot is null because the interface declares only readable properties.
    static const GDBusInterfaceVTable vtable = {
        &StatusNotifierTray::on_method, &StatusNotifierTray::on_property, nullptr, {}};
    // The object is exported before the name is requested, so whoever sees the name on the bus
    // finds the item behind it.
    object_id_ = g_dbus_connection_register_object(
        connection_, kItemPath, node_info_->interfaces[0], &vtable, this, nullptr, &error);
    if (object_id_ == 0) return fail("tray: " + take_error(error, "cannot export the tray item"));
    server_ = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(server_, root_);

    // One tray icon per process, so the process id makes the name unique.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", bus_name_.c_str(), 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr)
      return fail("tray: " + take_error(error, "cannot own the tray item name"));
    g_variant_unref(reply);

    // The menu server exports /MenuBar once its own asynchronous bus lookup has returned. The
    // item waits for that before it looks for a tray host, so a host never finds the item
    // without its menu.
    cancellable_ = g_cancellable_new();
    probe_menu();
    return {};
  }

  // Returns null for an id that no check item has. If two check items share an id, the one added
  // later is found.
  std::shared_ptr<TrayCheckItem> check_item(std::string_view id) override {
    auto found = check_items_.find(std::string(id));
    return found == check_items_.end() ? nullptr : found->second;
  }

  // Both halves are needed: a watcher can accept the registration while no host is there to draw
  // the icon.
  bool shown_by_host() const override { return registered_ && host_; }

 private:
  void build_menu() {
    root_ = dbusmenu_menuitem_new();
    add_entries(root_, description_.menu);
  }

  // Adds the entries to parent in order and calls itself for submenus. Every entry ends up with
  // its enabled state set, separators included.
  void add_entries(DbusmenuMenuitem* parent, const std::vector<TrayMenuEntry>& entries) {
    for (const auto& entry : entries) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      switch (entry.kind) {
        case TrayMenuEntry::Kind::kSeparator:
          dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
          break;
        case TrayMenuEntry::Kind::kSubmenu:
          dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
          dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                         DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
          add_entries(item, entry.children);
          break;
        case TrayMenuEntry::Kind::kCheckItem:
          dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                         DBUSMENU_MENUITEM_TOGGLE_CHECK);
          dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                             entry.checked
                                                 ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                 : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
          // A check item is a normal item with a tick, so after its toggle properties are set it
          // falls through to get the label, shortcut and activation below.
          check_items_[entry.id] = std::make_shared<DbusCheckItem>(entry.id, item);
          [[fallthrough]];
        case TrayMenuEntry::Kind::kItem:
          dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
          if (!entry.accelerator.empty()) set_shortcut(item, entry.accelerator);
          // Submenus and separators get no id and no handler, so they never reach on_menu.
          ids_[item] = entry.id;
          g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                           G_CALLBACK(&on_item_activated), this);
          break;
      }
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
      dbusmenu_menuitem_child_append(parent, item);
      // The parent took its own reference when the item was appended; this drops the one from
      // creation, so the tree under root_ keeps the item alive.
      g_object_unref(item);
    }
  }

  // The property is a list of key combinations, each itself a list of keys, hence two builders.
  // "CmdOrCtrl+Q" becomes one combination, [["Control", "Q"]].
  static void set_shortcut(DbusmenuMenuitem* item, const std::string& accelerator) {
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
    for (const auto& key : dbusmenu_shortcut_keys(accelerator))
      g_variant_builder_add(&keys, "s", key.c_str());
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&shortcuts, g_variant_builder_end(&keys));
    dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                           g_variant_builder_end(&shortcuts));
  }

  // Finds the entry's id by the item's address and passes it to on_menu. The tick of a check item
  // is not changed here; that takes a call to set_checked.
  static void on_item_activated(DbusmenuMenuitem* item, guint /*timestamp*/, gpointer data) {
    TESSARIN_ON_MAIN_THREAD("tray: a menu item");
    auto* self = static_cast<StatusNotifierTray*>(data);
    auto found = self->ids_.find(item);
    if (found != self->ids_.end() && self->description_.on_menu)
      self->description_.on_menu(found->second);
  }

  // A host reports a click as one method call, without separate press and release, so a single
  // event with the button up stands for the whole click.
  void report_click(TrayIconEvent::Button button) {
    TESSARIN_ON_MAIN_THREAD("tray: a click on the icon");
    if (!description_.on_icon) return;
    description_.on_icon({TrayIconEvent::Kind::kClick, button, TrayIconEvent::ButtonState::kUp});
  }

  static void on_method(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                        const gchar* /*path*/, const gchar* /*interface*/, const gchar* method,
                        GVariant* /*parameters*/, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    // Answer first: the handlers may run the shutdown, which must not keep the host waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    std::string_view name = method;
    // The host's three calls map to left, middle and right button. Scroll is answered above like
    // the others and has no further effect.
    if (name == "Activate") {
      self->report_click(TrayIconEvent::Button::kLeft);
    } else if (name == "SecondaryActivate") {
      self->report_click(TrayIconEvent::Button::kMiddle);
    } else if (name == "ContextMenu") {
      self->report_click(TrayIconEvent::Button::kRight);
    }
  }

  // Computes each value when a host asks, so nothing is cached. The returned variants are floating
  // and GDBus takes them over; null with the error set tells the host that the read failed.
  static GVariant* on_property(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                               const gchar* /*path*/, const gchar* /*interface*/,
                               const gchar* property, GError** error, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    std::string_view name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self->description_.id.c_str());
    if (name == "Title") return g_variant_new_string(self->description_.tooltip.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    // Converted again from the stored RGBA pixels on each read.
    if (name == "IconPixmap") return pixmap_variant(self->description_.image);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    // The tuple holds icon name, icon pixmaps, title and text. The tray's tooltip goes into the
    // title, and the @ inserts the finished pixmap array as it is.
    if (name == "ToolTip") {
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), self->description_.tooltip.c_str(),
                           "");
    }
    // False tells the host that the item handles Activate itself, so a left click need not open
    // the menu.
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // Asks our own connection whether /MenuBar serves the menu interface yet.
  void probe_menu() {
    // Addressed to the connection's own unique name, the call takes the same way over the bus that
    // a host's call would. It must not block, since the export it waits for is itself finished by
    // the main loop.
    g_dbus_connection_call(connection_, g_dbus_connection_get_unique_name(connection_), kMenuPath,
                           "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
                           G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                           &StatusNotifierTray::on_menu_probed, this);
  }

  static void on_menu_probed(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_clear_error(&error);  // the tray is gone, and `data` with it
      return;
    }
    // Any other error, such as no object at the path yet, counts as not exported and leads to
    // another probe.
    g_clear_error(&error);
    bool exported = false;
    if (reply != nullptr) {
      const gchar* xml = nullptr;
      // The & borrows the string from the reply, so it is searched before the reply is released.
      g_variant_get(reply, "(&s)", &xml);
      exported = std::strstr(xml, "com.canonical.dbusmenu") != nullptr;
      g_variant_unref(reply);
    }
    auto* self = static_cast<StatusNotifierTray*>(data);
    // Once the probes are used up the item goes on to look for a host even without a menu, so a
    // menu that never appears does not hide the icon.
    if (exported || ++self->menu_probes_ > kMaxMenuProbes) {
      self->watch_for_host();
      return;
    }
    // The next probe is scheduled only from the answer to the last one, so there is at most one
    // timer and one probe at a time.
    self->probe_timer_ = g_timeout_add(10, &StatusNotifierTray::on_probe_timer, self);
  }

  static gboolean on_probe_timer(gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    // Returning G_SOURCE_REMOVE ends this source, so the id is cleared; the destructor would
    // otherwise try to remove a source that no longer exists.
    self->probe_timer_ = 0;
    self->probe_menu();
    return G_SOURCE_REMOVE;
  }

  // Reached once per tray, when the probing ends; a second call would overwrite the subscription
  // ids and leave the first ones in place.
  void watch_for_host() {
    // A host that starts or stops while the watcher stays is announced by these signals.
    for (std::size_t i = 0; i < std::size(kHostSignals); ++i) {
      // The name is passed twice because the watcher's bus name and its interface name are the
      // same: first as the sender, then as the interface.
      host_signal_ids_[i] = g_dbus_connection_signal_subscribe(
          connection_, kWatcherName, kWatcherName, kHostSignals[i], kWatcherPath, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, &StatusNotifierTray::on_host_signal, this, nullptr);
    }
    // GLib reports the state at the start as well: one of the two callbacks runs soon after this
    // call, depending on whether the name has an owner now.
    watch_id_ =
        g_bus_watch_name_on_connection(connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &StatusNotifierTray::on_watcher_appeared,
                                       &StatusNotifierTray::on_watcher_vanished, this, nullptr);
  }

  // Runs for each new owner of the watcher's name, so a restarted watcher, which knows nothing of
  // earlier registrations, is told about the item again.
  static void on_watcher_appeared(GDBusConnection* connection, const gchar* /*name*/,
                                  const gchar* /*owner*/, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    g_dbus_connection_call(
        connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", self->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        self->cancellable_, &StatusNotifierTray::on_registered, self);
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_clear_error(&error);  // the tray is gone
      return;
    }
    auto* self = static_cast<StatusNotifierTray*>(data);
    if (reply == nullptr) {
      // There is no retry on a timer; the next attempt comes when the watcher's name appears
      // again.
      self->registered_ = false;
      log_line("tray: registration with the tray host failed: " +
               take_error(error, "unknown error"));
      return;
    }
    g_variant_unref(reply);
    self->registered_ = true;
    // The host is asked for only now, because hosts that were there before the subscription sent
    // no signal that this tray could see.
    self->query_host();
  }

  static void on_host_signal(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                             const gchar* /*path*/, const gchar* /*interface*/,
                             const gchar* /*signal*/, GVariant* /*parameters*/, gpointer data) {
    static_cast<StatusNotifierTray*>(data)->query_host();
  }

  // Reads IsStatusNotifierHostRegistered; the answer that arrives last wins.
  void query_host() {
    // Counts the reads under way, so that on_host_answer can tell whether the answer it holds is
    // the last one expected.
    ++host_queries_;
    g_dbus_connection_call(connection_, kWatcherName, kWatcherPath,
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                           &StatusNotifierTray::on_host_answer, this);
  }

  static void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_clear_error(&error);
      return;
    }
    g_clear_error(&error);
    auto* self = static_cast<StatusNotifierTray*>(data);
    // A failed read leaves this false, so an error from the watcher ends in the same state as the
    // answer "no host".
    bool host = false;
    if (reply != nullptr) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      // The property arrives inside a variant whose type the watcher chooses, so the type is
      // checked before the value is read as a boolean.
      host = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
      g_variant_unref(value);
      g_variant_unref(reply);
    }
    // With two reads under way the first answer lowers the count from 2 to 1 and is dropped; the
    // second lowers it to 0 and is stored.
    if (--self->host_queries_ > 0) return;  // a newer answer is on its way
    self->host_ = host;
    // Host signals can arrive while the item is not registered; the message is then left to the
    // failed registration or to on_watcher_vanished.
    if (!host && self->registered_) self->tell_no_host();
  }

  static void on_watcher_vanished(GDBusConnection* /*connection*/, const gchar* /*name*/,
                                  gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    // Both flags describe the watcher that has just gone, so shown_by_host turns false at once
    // instead of waiting for a query to fail.
    self->registered_ = false;
    self->host_ = false;
    self->tell_no_host();
  }

  // Logs once in the life of the tray, however often hosts come and go.
  void tell_no_host() {
    if (told_no_host_) return;
    log_line(
        "tray: no tray host on the session bus; the icon appears when one starts, and until then "
        "closing the window ends the program");
    told_no_host_ = true;
  }

  // Kept for the whole life of the tray: the property reads use its texts and pixels, and clicks
  // call its handlers.
  TrayDescription description_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_info_ = nullptr;
  guint object_id_ = 0;
  guint watch_id_ = 0;
  GCancellable* cancellable_ = nullptr;
  guint probe_timer_ = 0;
  // Probes that found no menu so far; compared with kMaxMenuProbes.
  int menu_probes_ = 0;
  // Empty until start() has exported the item, which tells the destructor whether there may be a
  // name to release.
  std::string bus_name_;
  bool told_no_host_ = false;
  bool registered_ = false;  // with the watcher that owns its name now
  bool host_ = false;        // that watcher reported a tray host
  int host_queries_ = 0;     // property reads not answered yet
  guint host_signal_ids_[2] = {0, 0};
  DbusmenuServer* server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  // The keys are borrowed pointers without a reference of their own; they stay valid because root_
  // holds the tree.
  std::map<DbusmenuMenuitem*, std::string> ids_;
  std::map<std::string, std::shared_ptr<DbusCheckItem>> check_items_;
};

class StatusNotifierProvider final : public TrayProvider {
 public:
  // Without a session bus this still returns a tray, one that shown_by_host reports as not shown.
  // When start() fails, the half-built tray is destroyed on return and its destructor undoes the
  // steps already taken.
  Result<std::unique_ptr<TrayIcon>> create(TrayDescription description) override {
    auto tray = std::make_unique<StatusNotifierTray>(std::move(description));
    TESSARIN_TRY_VOID(tray->start());
    return std::unique_ptr<TrayIcon>(std::move(tray));
  }
};

}  // namespace

std::unique_ptr<TrayProvider> make_system_tray_provider() {
  return std::make_unique<StatusNotifierProvider>();
}

}  // namespace tessarin::platform
