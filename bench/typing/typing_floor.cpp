// The floor of the typing benchmark: a bare WebKitGTK window holding one text area (and one
// text field beside it, for the check that a click does not overtake the keys typed before
// it), with the web view's default settings. typing_bench.mts types into it with the same real
// key events as into the messenger window.
//
//   typing_floor --title TITLE [--width W --height H] [--probe FILE] [--cpu-paint 1]
//
// --probe: a script run in the page before it loads (the benchmark's probe of when the page
// sees each key); it reports through window.__typingReport, which prints "probe <json>" lines
// on standard output. --cpu-paint 1 paints as the messenger does (hardware acceleration policy
// NEVER) instead of the default, to tell the painting policy's share of a difference.
// Prints "ready <text area x,y,w,h> <field x,y,w,h>" once the page has laid out, and the
// values of both on "values" lines when asked by a "dump" line on standard input.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* kPage =
    "<!doctype html><html><body style=\"margin:0;padding:24px\">"
    "<textarea id=area rows=2 style=\"width:640px\"></textarea><br><br>"
    "<input id=field type=text style=\"width:320px\">"
    "<script>"
    "const rect = (e) => { const r = e.getBoundingClientRect();"
    "  return [r.x, r.y, r.width, r.height].map(Math.round).join(','); };"
    "window.__typingReport = (entry) =>"
    "  window.webkit.messageHandlers.probe.postMessage(JSON.stringify(entry));"
    "requestAnimationFrame(() => window.webkit.messageHandlers.ready.postMessage("
    "  rect(document.getElementById('area')) + ' ' + rect(document.getElementById('field'))));"
    "</script></body></html>";

struct Floor {
  WebKitWebView* view = nullptr;
};

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = g_memory_input_stream_new_from_data(kPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, body, -1, "text/html");
  g_object_unref(body);
}

void print_message(const char* prefix, WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  std::printf("%s %s\n", prefix, text);
  std::fflush(stdout);
  g_free(text);
}

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  print_message("ready", result);
}

void on_probe(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  print_message("probe", result);
}

void on_values(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value == nullptr) return;
  char* text = jsc_value_to_string(value);
  std::printf("values %s\n", text);
  std::fflush(stdout);
  g_free(text);
  g_object_unref(value);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return FALSE;
  }
  if (std::strncmp(line, "dump", 4) == 0) {
    const char* script =
        "JSON.stringify({area: document.getElementById('area').value,"
        " field: document.getElementById('field').value})";
    webkit_web_view_evaluate_javascript(floor->view, script, -1, nullptr, nullptr, nullptr,
                                        on_values, nullptr);
  } else if (std::strncmp(line, "clear", 5) == 0) {
    const char* script =
        "document.getElementById('area').value = ''; document.getElementById('field').value = '';"
        "document.getElementById('area').focus(); true";
    webkit_web_view_evaluate_javascript(floor->view, script, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  g_free(line);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = "typing floor";
  int width = 1100, height = 720;
  bool cpu_paint = false;
  std::string probe;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--title") title = argv[i + 1];
    if (key == "--width") width = std::atoi(argv[i + 1]);
    if (key == "--height") height = std::atoi(argv[i + 1]);
    if (key == "--cpu-paint") cpu_paint = std::string(argv[i + 1]) == "1";
    if (key == "--probe") {
      gchar* text = nullptr;
      if (g_file_get_contents(argv[i + 1], &text, nullptr, nullptr)) probe = text;
      g_free(text);
    }
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), nullptr);
  g_signal_connect(content, "script-message-received::probe", G_CALLBACK(on_probe), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  webkit_user_content_manager_register_script_message_handler(content, "probe");
  if (!probe.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(probe.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  WebKitSettings* settings = webkit_settings_new();
  if (cpu_paint) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                            "settings", settings, nullptr));
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "floor://app/index.html");
  Floor floor{view};
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, &floor);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
