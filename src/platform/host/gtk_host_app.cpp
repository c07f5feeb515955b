// The application on GTK: GTK and WebKit set-up, the window "main" with its web view, the loop,
// events to the page, exit requests and main-thread tasks.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "common/log.h"
#include "manifest/content_security_policy.h"
#include "platform/host/asset_scheme.h"
#include "platform/host/automation.h"
#include "platform/host/bridge_message.h"
#include "platform/host/gtk_main_window.h"
#include "platform/host/host_app.h"
#include "platform/host/input_order.h"
#include "platform/host/launch_secret.h"
#include "platform/host/navigation_policy.h"
#include "platform/host/script_bridge.h"
#include "platform/host/web_data_folder.h"
#include "platform/runtime/main_thread.h"

namespace tessarin::platform {
namespace {

constexpr std::string_view kFocusEvent = "window://focus-changed";

void run_task(gpointer data) {
  TESSARIN_ON_MAIN_THREAD("host: a task for the main thread");
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
}

class GtkHostApp final : public HostApp {
 public:
  GtkHostApp(manifest::AppManifest manifest, SetupHook setup_hook,
             std::vector<WindowListener> listeners)
      : manifest_(std::move(manifest)),
        setup_hook_(std::move(setup_hook)),
        listeners_(std::move(listeners)) {}

  ~GtkHostApp() override = default;

  Status create(const HostOptions& options, std::vector<PluginFactory>& factories,
                CommandHandler handler);

  const manifest::AppManifest& manifest() const override { return manifest_; }
  int run() override;

  Status emit(std::string_view event, const json::Ordered& payload) override;
  bool request_exit(int code) override;
  MainWindow* main_window() override {
    TESSARIN_ON_MAIN_THREAD("host: the main window");
    return window_alive_ ? main_window_.get() : nullptr;
  }
  void post_to_main(std::function<void()> task) override;

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_web_process_terminated(WebKitWebView* view,
                                            WebKitWebProcessTerminationReason reason,
                                            gpointer self);

  void notify_listeners(WindowEvent& event);
  void focus_changed(bool focused);
  void quit_loop();

  manifest::AppManifest manifest_;
  SetupHook setup_hook_;
  std::vector<WindowListener> listeners_;
  std::vector<std::unique_ptr<HostPlugin>> plugins_;
  std::unique_ptr<ScriptBridge> bridge_;
  std::unique_ptr<InputOrder> input_order_;
  AssetScheme scheme_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<GtkMainWindow> main_window_;
  bool window_alive_ = false;
  std::mutex loop_mutex_;
  bool loop_running_ = false;
  bool loop_ended_ = false;
  std::optional<int> exit_code_;
};

Status GtkHostApp::create(const HostOptions& options, std::vector<PluginFactory>& factories,
                          CommandHandler handler) {
  const manifest::WindowConfig* config = manifest_.window("main");
  if (config == nullptr) return fail(std::string("the context has no window \"main\""));
  if (!gtk_init_check(nullptr, nullptr)) return fail(std::string("cannot open the display"));
  // This thread is the main thread: it holds the default context from here to the end of the
  // process (the loop's own acquisitions nest inside), so no other thread can take it and
  // "owns the default context" tells the main thread apart (platform/runtime/main_thread.h).
  if (!g_main_context_acquire(g_main_context_default())) {
    return fail(std::string("another thread runs the main loop"));
  }

  TESSARIN_TRY_ASSIGN(SecureString secret, make_launch_secret());
  for (PluginFactory& factory : factories) plugins_.push_back(factory(manifest_, *this));
  std::vector<HostPlugin*> plugins;
  for (auto& plugin : plugins_) plugins.push_back(plugin.get());

  // The page's local storage lives in the application data folder.
  WebKitWebsiteDataManager* data_manager = nullptr;
  if (auto folder = web_data_folder()) {
    std::string cache = *folder + "/cache";
    data_manager = webkit_website_data_manager_new("base-data-directory", folder->c_str(),
                                                   "base-cache-directory", cache.c_str(), nullptr);
  } else {
    log_line("web view: no application data folder; the page's storage lasts for this run only");
    data_manager = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  // One page from the program's own scheme that never navigates: caching pages and resources
  // for going back or loading again would only hold memory.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  scheme_.manifest = &manifest_;
  scheme_.document_policy = manifest::policy_with_script_hashes(manifest_.content_security_policy,
                                                                manifest_.host_script_hashes);
  register_asset_scheme(web_context, &scheme_);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bridge_ = std::make_unique<ScriptBridge>(manifest_, std::move(secret), std::move(handler),
                                           std::move(plugins), config->label);
  TESSARIN_TRY_VOID(bridge_->attach(content));
  InputOrder::add_counter(content);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !config->javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The page is a two-dimensional document (text, bubbles, images; no canvas, WebGL or video),
  // which the web process paints on the CPU as well as through GL. GL compositing costs a GL
  // context, the painter's texture caches and the layers' buffers in the web process (on a
  // software renderer, as under Xvfb, about 100 MiB of anonymous memory for the signed-in window)
  // and buys nothing this page draws.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // TESSARIN_PAGE_CONSOLE=1 copies the page's console lines to standard error (the start-up
  // benchmark reads the page's first-render line there).
  const char* console = std::getenv("TESSARIN_PAGE_CONSOLE");
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, console != nullptr && console[0] == '1');

  // The page rings for an incoming call while nobody touches the window: its sounds may start
  // without a user gesture (WebKit's default lets only silent media start on its own, and keeps
  // a Web Audio context suspended until a click). The view only ever shows the embedded page.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                       "user-content-manager", content, "settings", settings,
                                       "website-policies", policies, "is-controlled-by-automation",
                                       options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  if (options.automation) allow_automation(web_context, view_, manifest_.identity);
  g_object_unref(web_context);  // the view keeps it
  input_order_ = std::make_unique<InputOrder>(view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config->title.c_str());
  gtk_window_set_default_size(window, config->width, config->height);
  GdkGeometry hints{};
  hints.min_width = config->min_width;
  hints.min_height = config->min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config->resizable);
  gtk_window_set_decorated(window, config->decorations);
  gtk_window_set_deletable(window, config->closable);
  gtk_window_set_accept_focus(window, config->focusable);
  gtk_window_set_focus_on_map(window, config->focus);
  gtk_window_set_skip_taskbar_hint(window, config->skip_taskbar);
  gtk_window_set_keep_above(window, config->always_on_top);
  gtk_window_set_keep_below(window, config->always_on_bottom);
  if (config->center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  main_window_ = std::make_unique<GtkMainWindow>(window);
  window_alive_ = true;

  std::string url = std::string(kAppOrigin) + "/" + config->url;
  webkit_web_view_load_uri(view_, url.c_str());
  if (config->visible) {
    gtk_widget_show_all(window_);
    if (config->focus) gtk_window_present(window);
  }
  return {};
}

int GtkHostApp::run() {
  {
    std::lock_guard<std::mutex> lock(loop_mutex_);
    if (exit_code_) return *exit_code_;
    loop_running_ = true;
  }
  // The setup hook runs first once the loop turns, after the windows exist.
  post_to_main([this] {
    if (!setup_hook_) return;
    Status status = setup_hook_(*this);
    if (!status.ok()) {
      log_line("Failed to setup app: error encountered during setup hook: " + status.error());
      std::exit(1);
    }
  });
  gtk_main();
  std::lock_guard<std::mutex> lock(loop_mutex_);
  loop_running_ = false;
  loop_ended_ = true;
  return exit_code_.value_or(0);
}

Status GtkHostApp::emit(std::string_view event, const json::Ordered& payload) {
  TESSARIN_TRY_ASSIGN(std::string script, event_script(event, payload));
  post_to_main([this, script = std::move(script)] {
    TESSARIN_ON_MAIN_THREAD("host: an event to the page");
    if (view_ == nullptr || !window_alive_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
  return {};
}

bool GtkHostApp::request_exit(int code) {
  {
    std::lock_guard<std::mutex> lock(loop_mutex_);
    if (loop_ended_) return false;
    exit_code_ = code;
    if (!loop_running_) return true;
  }
  post_to_main([this] { quit_loop(); });
  return true;
}

void GtkHostApp::quit_loop() {
  TESSARIN_ON_MAIN_THREAD("host: ending the loop");
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkHostApp::post_to_main(std::function<void()> task) {
  // An idle source on the default context: safe from any thread and never run inline, also
  // on the main thread and before the loop turns (g_main_context_invoke would run the task at
  // once whenever the calling thread can acquire the context).
  auto* data = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        run_task(d);
        return G_SOURCE_REMOVE;
      },
      data, nullptr);
}

void GtkHostApp::notify_listeners(WindowEvent& event) {
  TESSARIN_ON_MAIN_THREAD("host: a window event");
  for (WindowListener& listener : listeners_) listener(*this, "main", event);
}

gboolean GtkHostApp::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  auto* app = static_cast<GtkHostApp*>(self);
  WindowEvent event{WindowEvent::Kind::kCloseRequested};
  app->notify_listeners(event);
  return event.prevent_close ? TRUE : FALSE;
}

// The web view asks to be closed (window.close(), or an automation session that ends): the
// same course as a close request of the window.
void GtkHostApp::on_view_close(WebKitWebView* /*view*/, gpointer self) {
  auto* app = static_cast<GtkHostApp*>(self);
  if (!app->window_alive_) return;
  WindowEvent event{WindowEvent::Kind::kCloseRequested};
  app->notify_listeners(event);
  if (!event.prevent_close) gtk_widget_destroy(app->window_);
}

void GtkHostApp::on_destroy(GtkWidget* /*widget*/, gpointer self) {
  auto* app = static_cast<GtkHostApp*>(self);
  app->window_alive_ = false;
  app->view_ = nullptr;
  WindowEvent event{WindowEvent::Kind::kDestroyed};
  app->notify_listeners(event);
  // The last window is gone: the loop ends (with the code of an earlier exit request, else 0).
  app->quit_loop();
}

void GtkHostApp::focus_changed(bool focused) {
  TESSARIN_ON_MAIN_THREAD("host: focus");
  if (focused) gtk_window_set_urgency_hint(GTK_WINDOW(window_), FALSE);
  (void)emit(kFocusEvent, json::Ordered{{"label", "main"}, {"focused", focused}});
  WindowEvent event{focused ? WindowEvent::Kind::kFocused : WindowEvent::Kind::kUnfocused};
  notify_listeners(event);
}

gboolean GtkHostApp::on_focus_in(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  static_cast<GtkHostApp*>(self)->focus_changed(true);
  return FALSE;
}

gboolean GtkHostApp::on_focus_out(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  static_cast<GtkHostApp*>(self)->focus_changed(false);
  return FALSE;
}

gboolean GtkHostApp::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer /*self*/) {
  TESSARIN_ON_MAIN_THREAD("host: a navigation decision");
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri == nullptr || !navigation_allowed(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (uri == nullptr || !main_frame_response_allowed(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

// A last guard: should the main frame ever commit a page of another origin (about:blank, for
// one, has no response to refuse), the entry page is loaded again.
void GtkHostApp::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  TESSARIN_ON_MAIN_THREAD("host: a page load");
  if (event != WEBKIT_LOAD_COMMITTED) return;
  static_cast<GtkHostApp*>(self)->input_order_->page_committed();
  const char* uri = webkit_web_view_get_uri(view);
  if (uri != nullptr && !is_app_uri(uri)) {
    webkit_web_view_stop_loading(view);
    webkit_web_view_load_uri(view, std::string(kEntryUrl).c_str());
  }
}

gboolean GtkHostApp::on_web_process_terminated(WebKitWebView* view,
                                               WebKitWebProcessTerminationReason reason,
                                               gpointer /*self*/) {
  TESSARIN_ON_MAIN_THREAD("host: the web process ended");
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return FALSE;
  log_line(reason == WEBKIT_WEB_PROCESS_CRASHED ? "web view: the web process crashed; reloading"
                                                : "web view: the web process ended; reloading");
  webkit_web_view_reload(view);
  return FALSE;
}

}  // namespace

Result<std::unique_ptr<HostApp>> HostBuilder::build(manifest::AppManifest manifest,
                                                    const HostOptions& options) {
  auto app = std::make_unique<GtkHostApp>(std::move(manifest), std::move(setup_hook_),
                                          std::move(window_listeners_));
  TESSARIN_TRY_VOID(app->create(options, plugins_, std::move(command_handler_)));
  return std::unique_ptr<HostApp>(std::move(app));
}

}  // namespace tessarin::platform
