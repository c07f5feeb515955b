/*
 * Lets one process at a time hold an app data folder, and lets a later start ask the holder to
 * bring its window forward. An exclusive file lock alone decides who is first; a D-Bus name
 * derived from the folder's path serves only to reach the holder. claim_app_data_folder alternates
 * between trying the lock and calling Present until it becomes first, is answered or gives up. The
 * holder publishes its object as soon as it has the lock, but refuses Present until serve_present
 * has supplied a callback.
 */
#include "platform/process/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "common/private_folder.h"

namespace tessarin::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The interface name must equal kInstanceInterface, which callers use, and the argument type must
// match what on_method unpacks.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="app.tessarin.desktop.Instance">
    <method name="Present"><arg name="platform_data" type="a{sv}" direction="in"/></method>
  </interface>
</node>)xml";
// ask_to_present reports this as an ordinary error, not as an unowned name, so a later start keeps
// asking until its deadline.
constexpr const char* kNotReady = "app.tessarin.desktop.Error.NotReady";
constexpr auto kRetryPause = std::chrono::milliseconds(100);

std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// Resolving links gives one result for different spellings of a folder. That needs an existing
// path; the fallback only tidies the text and leaves links unresolved.
std::filesystem::path canonical_or_absolute(const std::filesystem::path& folder) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(folder, ec);
  if (!ec) return canonical;
  return std::filesystem::absolute(folder, ec).lexically_normal();
}

// Owns the locked descriptor: the folder stays claimed for as long as this object lives.
class BusFolderInstance final : public FolderInstance {
 public:
  BusFolderInstance(int lock_fd, std::string bus_name)
      : lock_fd_(lock_fd), bus_name_(std::move(bus_name)) {}

  // The object and the name go before the lock, so that the process that gets the lock next can
  // also get the name.
  ~BusFolderInstance() override {
    if (bus_ != nullptr) {
      if (object_id_ != 0) g_dbus_connection_unregister_object(bus_, object_id_);
      // The session connection is shared within the process, so dropping our reference need not
      // close it; the name has to be given back explicitly.
      if (owns_name_) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
      }
      g_object_unref(bus_);
    }
    if (node_info_ != nullptr) g_dbus_node_info_unref(node_info_);
    ::close(lock_fd_);
  }

  // Serves the object and owns the name. Without a session bus the lock alone keeps the folder;
  // a later start then says that it could not reach this one.
  void publish() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) {
      g_clear_error(&error);
      return;
    }
    node_info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &BusFolderInstance::on_method, nullptr, nullptr, {}};
    // Registered before the name is requested, so whoever finds the name also finds the object
    // behind it.
    object_id_ = g_dbus_connection_register_object(bus_, kInstancePath, node_info_->interfaces[0],
                                                   &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName",
        g_variant_new("(su)", bus_name_.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) return;
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    // Any other code leaves the name with its present owner, and the destructor then does not
    // release it.
    owns_name_ = code == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
  }

  void serve_present(std::function<void(const std::string& startup_id)> present) override {
    present_ = std::move(present);
  }

 private:
  // GDBus delivers calls through the main context that was the thread's default in publish(), so a
  // caller gets no answer until that context is iterated.
  static void on_method(GDBusConnection* /*connection*/, const gchar* /*sender*/,
                        const gchar* /*path*/, const gchar* /*interface*/, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<BusFolderInstance*>(data);
    if (std::strcmp(method, "Present") != 0) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
      return;
    }
    if (!self->present_) {
      g_dbus_method_invocation_return_dbus_error(invocation, kNotReady,
                                                 "the program is still starting");
      return;
    }
    GVariant* platform_data = g_variant_get_child_value(parameters, 0);
    const gchar* startup_id = nullptr;
    std::string id;
    // "&s" borrows the string from platform_data, hence the copy before the unref. A missing key
    // or a value of another type leaves the id empty.
    if (g_variant_lookup(platform_data, "desktop-startup-id", "&s", &startup_id)) id = startup_id;
    g_variant_unref(platform_data);
    self->present_(id);
    // The reply follows the callback, so a caller that sees success knows that `present_` has
    // returned.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  int lock_fd_;
  std::string bus_name_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_info_ = nullptr;
  guint object_id_ = 0;
  bool owns_name_ = false;
  std::function<void(const std::string&)> present_;
};

// One try at the lock: the descriptor when taken, -1 with `busy` when another holds it, -1 with
// `error` when the file cannot be used.
int try_lock(const std::filesystem::path& file, bool* busy, std::string* error) {
  *busy = false;
  // O_CLOEXEC matters for the lock: a descriptor inherited by an executed child would keep it held
  // after this process has ended.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return -1;
  }
  // The lock belongs to the open descriptor, not to the file's existence, so a lock file left by
  // an ended process does not block a new start.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  // Saved at once because close may change errno.
  int failure = errno;
  ::close(fd);
  if (failure == EWOULDBLOCK) {
    *busy = true;
  } else {
    *error = "cannot lock " + file.string() + ": " + std::strerror(failure);
  }
  return -1;
}

struct PresentAnswer {
  bool presented = false;
  bool unnamed = false;  // nobody owns the name
  std::string error;
};

// Asks the holder of `bus_name` to bring its window forward, waiting at most `timeout`.
PresentAnswer ask_to_present(GDBusConnection* bus, const std::string& bus_name,
                             const std::string& startup_id, std::chrono::milliseconds timeout) {
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
  if (!startup_id.empty()) {
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id",
                          g_variant_new_string(startup_id.c_str()));
  }
  GError* error = nullptr;
  // The timeout is at least 1 ms: a remainder of 0.4 ms is cut to 0 by the caller's cast and
  // raised to 1 here. A negative value would mean GDBus's default timeout.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, bus_name.c_str(), kInstancePath, kInstanceInterface, "Present",
      g_variant_new("(@a{sv})", g_variant_builder_end(&platform_data)), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(std::max<long>(timeout.count(), 1)),
      nullptr, &error);
  PresentAnswer answer;
  if (reply != nullptr) {
    g_variant_unref(reply);
    answer.presented = true;
    return answer;
  }
  answer.unnamed = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
  answer.error = take_error(error);
  return answer;
}

}  // namespace

// Both processes must derive the same name, so a change here stops them from reaching each other.
// The hash gives a fixed length and only characters that a bus name allows, whatever the path
// contains.
std::string instance_bus_name(const std::filesystem::path& folder) {
  std::string path = canonical_or_absolute(folder).string();
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, path.c_str(),
                                                static_cast<gssize>(path.size()));
  std::string name = "app.tessarin.desktop.instance_" + std::string(digest, 32);
  g_free(digest);
  return name;
}

InstanceClaim claim_app_data_folder(const std::filesystem::path& folder,
                                    const std::string& startup_id,
                                    const InstanceTimeouts& timeouts) {
  InstanceClaim claim;
  // The folder must exist before the lock file can be opened in it and before instance_bus_name
  // can resolve its links.
  if (std::error_code ec = create_private_folders(folder)) {
    claim.detail = "cannot create " + folder.string() + ": " + ec.message();
    return claim;
  }
  // An earlier version made the folder open to every local user; what it holds names who the
  // person talks to and when.
  (void)restrict_own_folder(folder);
  const std::filesystem::path lock_file = folder / kInstanceLockFile;
  const std::string bus_name = instance_bus_name(folder);
  // One deadline covers all rounds together, not each call.
  const auto deadline = Clock::now() + timeouts.answer;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(nullptr, &g_object_unref);
  bool unnamed_before = false;  // the last answer said that nobody owns the name
  Clock::time_point unnamed_since{};
  std::string last_error = "no answer";

  // Each round tries the lock again, so this process becomes the first if the holder ends while it
  // is being asked.
  for (;;) {
    bool busy = false;
    std::string error;
    int fd = try_lock(lock_file, &busy, &error);
    if (fd >= 0) {
      auto instance = std::make_unique<BusFolderInstance>(fd, bus_name);
      instance->publish();
      claim.kind = InstanceClaim::Kind::kFirst;
      claim.instance = std::move(instance);
      return claim;
    }
    if (!busy) {
      claim.detail = error;
      return claim;
    }

    // Someone else holds the lock. This result stands unless a later round gets the lock or
    // Present succeeds.
    claim.kind = InstanceClaim::Kind::kUnreachable;
    if (!bus) {
      GError* bus_error = nullptr;
      bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error));
      if (!bus) {
        claim.detail = "no session bus: " + take_error(bus_error);
        return claim;
      }
    }
    auto now = Clock::now();
    // The pause below is cut to the time left, so a round that ends here has still tried the lock
    // once more.
    if (now >= deadline) {
      claim.detail = last_error;
      return claim;
    }
    PresentAnswer answer =
        ask_to_present(bus.get(), bus_name, startup_id,
                       std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    if (answer.presented) {
      claim.kind = InstanceClaim::Kind::kPresented;
      return claim;
    }
    last_error = answer.error;
    // Read again because the call may have blocked for a good part of the remaining time.
    now = Clock::now();
    if (answer.unnamed) {
      // Measures an unbroken run of unowned answers. With timeouts.unnamed at 300 ms and answers
      // at 0, 100, 200 and 300 ms, the last one gives up; a different error at 200 ms would start
      // the count afresh. This leaves a holder time to publish its name after taking the lock.
      if (!unnamed_before) unnamed_since = now;
      unnamed_before = true;
      if (now - unnamed_since >= timeouts.unnamed) {
        claim.detail =
            "it holds the folder's lock but does not answer on this session bus (it may run in "
            "another desktop session)";
        return claim;
      }
    } else {
      unnamed_before = false;
    }
    // The holder may be ending (its lock then frees) or still starting: ask again shortly.
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryPause, deadline - now));
  }
}

}  // namespace tessarin::platform
