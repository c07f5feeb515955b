// Shows and cancels notifications against a stub notification server on a private bus; the
// stub runs on a thread of its own because the service calls the server synchronously.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/notifications/desktop_notifier.h"
#include "support/notification_server_interface.h"
#include "support/notification_server_replies.h"
#include "support/private_bus.h"

namespace tessarin {
namespace {

using platform::Notification;

// Plays the desktop's notification server: it takes the well-known name on the given bus, records
// what is shown and closed, and answers the calls. Its loop and connection are created and
// released on its own thread, while the test thread reads the records through shown() and
// closed(), so both lists are guarded by mutex_.
class StubNotificationServer {
 public:
  struct Shown {
    guint32 id;
    std::string summary;
    std::string body;
  };

  // Returns only after the thread has tried to take the name, so a notifier used afterwards can
  // call at once. The predicate covers a notification that comes before the wait begins, and the
  // lock makes the thread's write to loop_ visible here for the destructor.
  explicit StubNotificationServer(const std::string& address) : address_(address) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return ready_; });
  }
  ~StubNotificationServer() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  // Gives a copy, so the test can go through it while the server thread may still append.
  std::vector<Shown> shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  std::vector<guint32> closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  void run() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers method calls to the context that is the thread's default when the object is
    // registered, so this push has to come before the registration. Otherwise the calls would go
    // to the default main context, which the test thread holds.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // A connection of its own rather than the process's shared session one. The message bus flag
    // makes it introduce itself to the daemon, which it must do before it can own a name.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(testing::kNotificationServerXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &StubNotificationServer::on_method, nullptr, nullptr, {}};
    // Registered before the name is taken, so no caller can find the name without the object
    // behind it.
    guint object =
        g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
    bool owned = testing::own_name(connection, "org.freedesktop.Notifications");
    {
      // Set even when the name could not be taken, or the constructor would wait forever. The loop
      // is then skipped and the thread goes straight to its cleanup.
      std::lock_guard<std::mutex> lock(mutex_);
      ready_ = true;
      connection_ = connection;
    }
    wake_.notify_all();
    if (owned) g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(connection, object);
    g_dbus_node_info_unref(info);
    g_object_unref(connection);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_method(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StubNotificationServer*>(data);
    std::string_view name = method;
    if (name == "Notify") {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      // Children 3 and 4 of the Notify arguments are the summary and the body. The "&s" format
      // borrows the text from parameters, so nothing is freed here, and the strings are copied
      // when the entry is stored.
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      std::lock_guard<std::mutex> lock(self->mutex_);
      // Ids start at 1, because 0 is not a valid id in the notification protocol. The entry is
      // stored before the reply goes out, so a caller that waited for the answer finds it in
      // shown().
      guint32 id = ++self->next_id_;
      self->shown_.push_back({id, summary, body});
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (name == "CloseNotification") {
      guint32 id = 0;
      g_variant_get(parameters, "(u)", &id);
      {
        // The inner block ends the lock before the reply helper runs, and the id is on record
        // before the caller hears back.
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->closed_.push_back(id);
      }
      testing::reply_notification_closed(connection, invocation, id);
    } else {
      testing::reply_server_description(name, invocation);
    }
  }

  std::string address_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ready_ = false;
  guint32 next_id_ = 0;
  std::vector<Shown> shown_;
  std::vector<guint32> closed_;
};

class Notifications : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = new testing::PrivateBus();
    // This thread stands for the program's main thread, which holds the default main context.
    g_main_context_acquire(g_main_context_default());
  }
  // The shared session connection outlives the suite, so the bus is kept until the process ends
  // (and ends with it).
  static void TearDownTestSuite() {}
  static inline testing::PrivateBus* bus_ = nullptr;
};

TEST_F(Notifications, PermissionIsGrantedOnThisPlatform) {
  auto service = platform::make_desktop_notifier();
  EXPECT_TRUE(*service->is_permission_granted());
  EXPECT_EQ(platform::permission_text(*service->request_permission()), "granted");
  EXPECT_EQ(platform::permission_text(*service->permission_state()), "granted");
}

TEST_F(Notifications, ShowsTitleAndEscapedBodyThenCancelsAll) {
  StubNotificationServer server(bus_->address());
  auto service = platform::make_desktop_notifier();
  ASSERT_TRUE(service->show({"Ann <team>", "<b>hi</b> & \"bye\" 'x'"}).ok());
  ASSERT_TRUE(service->show({"Bob", "plain"}).ok());
  auto shown = server.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].summary, "Ann <team>");
  // Only the body is escaped, since servers may read it as markup; the summary above keeps its
  // angle brackets as typed.
  EXPECT_EQ(shown[0].body, "&lt;b&gt;hi&lt;/b&gt; &amp; &quot;bye&quot; &apos;x&apos;");
  EXPECT_EQ(shown[1].body, "plain");

  ASSERT_TRUE(service->cancel_all().ok());
  auto closed = server.closed();
  // The order of closing is left open, so the ids are sorted. The stub hands out 1 and then 2,
  // which is the order of the expected list.
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(closed, (std::vector<guint32>{shown[0].id, shown[1].id}));
  // Nothing is left to close.
  ASSERT_TRUE(service->cancel_all().ok());
  // The stub's list grows with each close call, so a total that is still 2 shows that the second
  // cancel made none.
  EXPECT_EQ(server.closed().size(), 2u);
}

// No stub is started in this test, so the failed call has to come back as a status with a text.
TEST_F(Notifications, NoServerIsAnError) {
  auto service = platform::make_desktop_notifier();
  auto status = service->show({"t", "b"});
  ASSERT_FALSE(status.ok());
  EXPECT_FALSE(status.error().empty());
}

}  // namespace
}  // namespace tessarin
