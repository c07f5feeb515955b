/*
 * Lets WebDriver sessions drive the view that already exists instead of opening another. Allowing
 * automation installs a handler on the web context; when a session starts, it reports the
 * product's name and version and connects a second handler that returns the main view. Both
 * handlers share one heap record that borrows the view and the identity.
 */
#include "platform/host/automation.h"

#include <cstdio>

#include "platform/runtime/main_thread.h"

namespace tessarin::platform {
namespace {

struct Automation {
  WebKitWebView* main_view;
  const manifest::Identity* identity;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession* /*session*/, gpointer data) {
  return static_cast<Automation*>(data)->main_view;
}

void on_automation_started(WebKitWebContext* /*web_context*/, WebKitAutomationSession* session,
                           gpointer data) {
  TESSARIN_ON_MAIN_THREAD("automation: a session");
  auto* automation = static_cast<Automation*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, automation->identity->product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that don't parse keep their zero: "2.5" is reported as 2.5.0, and text without a leading
  // number as 0.0.0.
  std::sscanf(automation->identity->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), automation);
}

}  // namespace

void allow_automation(WebKitWebContext* web_context, WebKitWebView* main_view,
                      const manifest::Identity& identity) {
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  auto* automation = new Automation{main_view, &identity};
  // The signal connection owns the record and deletes it when the closure goes away; the session
  // handler only borrows it.
  g_signal_connect_data(
      web_context, "automation-started", G_CALLBACK(on_automation_started), automation,
      [](gpointer data, GClosure*) { delete static_cast<Automation*>(data); }, GConnectFlags{});
}

}  // namespace tessarin::platform
