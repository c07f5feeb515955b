/*
 * Connects the page's script messages to application and plugin commands. attach puts the launch
 * secret into the bridge script, installs both page scripts and registers the message handler.
 * Each message then goes through on_message, which parses it against the secret, and route, which
 * picks a plugin or the application handler. Answers return through a shared PendingReply, which
 * lets one through and passes it to deliver, and deliver makes sure the page is answered on the
 * main thread, whichever thread the command finished on.
 */
#include "platform/host/script_bridge.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "common/log.h"
#include "manifest/permissions.h"
#include "platform/host/bridge_message.h"
#include "platform/runtime/main_thread.h"

namespace tessarin::platform {
namespace {

constexpr const char* kHandlerName = "tessarin";
constexpr std::string_view kSecretPlaceholder = "@TESSARIN_LAUNCH_SECRET@";
// An answer this long (a conversation's whole history) leaves about as much again freed behind
// it in the allocator once it is handed over: the text, the JSON it was dumped from and the
// records read from disk. Those pages go back to the system instead of staying with the program.
constexpr std::size_t kTrimAfterAnswerBytes = std::size_t{256} * 1024;

// Hands the reply text to the page on the main thread; takes one reference of each object.
void deliver(WebKitScriptMessageReply* reply, JSCContext* js, std::string text) {
  struct Delivery {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    std::string text;
  };
  // Owned by `run`, which takes it into a unique_ptr on either path below.
  auto* delivery = new Delivery{reply, js, std::move(text)};
  auto run = [](gpointer data) -> gboolean {
    TESSARIN_ON_MAIN_THREAD("bridge: the answer to the page");
    std::unique_ptr<Delivery> d(static_cast<Delivery*>(data));
    JSCValue* value = jsc_value_new_string(d->js, d->text.c_str());
    webkit_script_message_reply_return_value(d->reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(d->reply);
    g_object_unref(d->js);
    // Measured before the delivery is freed, and freed before trimming, so that the text's own
    // memory can go back as well. The limit is inclusive: 262144 bytes trims, 262143 does not.
    const bool long_answer = d->text.size() >= kTrimAfterAnswerBytes;
    d.reset();
    if (long_answer) malloc_trim(0);
    return G_SOURCE_REMOVE;
  };
  // Inline on the main thread; from any other thread through an idle source.
  if (on_main_thread()) {
    run(delivery);
  } else {
    // No WebKit or JavaScript object is touched on the calling thread; the pointers merely travel
    // to the main loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, run, delivery, nullptr);
  }
}

// One invocation's pending answer. The first answer goes to the page; a later one is dropped;
// an invocation released without an answer is answered with an error, so no promise of the
// page waits forever.
class PendingReply {
 public:
  // Takes its own references, since the signal's arguments are only borrowed and an answer may
  // come after on_message has returned. Whichever path answers hands them to deliver, which drops
  // them; the destructor therefore never unrefs them itself.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {
    TESSARIN_ON_MAIN_THREAD("bridge: an invocation taken from the page");
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // Runs when the last copy of the responder is gone. If an answer was given, the flag is
    // already true and the references have been passed on.
    if (!answered_.exchange(true)) {
      deliver(reply_, js_,
              answer_text(
                  CommandAnswer(fail(std::string("internal error: the invocation was dropped")))));
    }
  }

  void answer(const CommandAnswer& answer) {
    // The exchange is atomic, so when two threads answer at once exactly one sees false and
    // delivers.
    if (answered_.exchange(true)) {
      log_line("bridge: a second answer to one invocation was ignored");
      return;
    }
    deliver(reply_, js_, answer_text(answer));
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  std::atomic<bool> answered_{false};
};

// An unknown plugin gets an empty list, so route answers "not found" for all its commands, even if
// a plugin of that name is registered.
std::span<const std::string_view> commands_of_plugin(std::string_view plugin) {
  if (plugin == "notification") return manifest::notification_plugin_commands();
  if (plugin == "updater") return manifest::updater_plugin_commands();
  return {};
}

// The result points into the manifest and is valid only while its script list stays unchanged.
const manifest::HostScript* find_script(const manifest::AppManifest& manifest,
                                        std::string_view name) {
  for (const manifest::HostScript& script : manifest.assets.host_scripts) {
    if (script.name == name) return &script;
  }
  return nullptr;
}

void add_user_script(WebKitUserContentManager* manager, const std::string& source) {
  TESSARIN_ON_MAIN_THREAD("bridge: the page's scripts");
  // Together with the top-frame setting, this keeps the scripts, and the secret in one of them,
  // out of embedded frames and pages of other origins. The list ends with a null pointer.
  static const char* const kAllowList[] = {"tessarin://app/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAllowList, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

ScriptBridge::ScriptBridge(const manifest::AppManifest& manifest, SecureString secret,
                           CommandHandler handler, std::vector<HostPlugin*> plugins,
                           std::string window_label)
    : manifest_(manifest),
      secret_(std::move(secret)),
      handler_(std::move(handler)),
      plugins_(std::move(plugins)),
      window_label_(std::move(window_label)) {}

Status ScriptBridge::attach(WebKitUserContentManager* manager) {
  const manifest::HostScript* bridge = find_script(manifest_, "bridge");
  const manifest::HostScript* window = find_script(manifest_, "window");
  if (bridge == nullptr || window == nullptr)
    return fail(std::string("the shell's page scripts are missing"));
  // A working copy, so the manifest's script keeps its placeholder.
  SecureString source{std::string(bridge->source)};
  std::size_t at = source.str().find(kSecretPlaceholder);
  if (at == std::string::npos)
    return fail(std::string("the bridge script has no place for the launch secret"));
  // Only the first occurrence is replaced.
  source.mutable_str().replace(at, kSecretPlaceholder.size(), secret_.str());
  add_user_script(manager, source.str());
  add_user_script(manager, std::string(window->source));
  // Connected before the handler is registered, so no message can arrive unheard. The signal holds
  // a plain `this`, so the bridge must stay alive and in place while connected.
  g_signal_connect(manager, "script-message-with-reply-received::tessarin", G_CALLBACK(on_message),
                   this);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                              nullptr)) {
    return fail(std::string("cannot register the bridge's message handler"));
  }
  return {};
}

gboolean ScriptBridge::on_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) {
  TESSARIN_ON_MAIN_THREAD("bridge: a message from the page");
  auto* bridge = static_cast<ScriptBridge*>(self);
  // Shared because std::function has to be copyable: every copy of the responder leads to the same
  // one-time answer.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  CommandResponder respond = [pending](const CommandAnswer& answer) { pending->answer(answer); };
  if (!jsc_value_is_string(value)) {
    respond(fail(std::string("invoke refused: malformed message")));
    // TRUE tells WebKit the message is taken care of, for refusals as well as for commands that
    // answer later.
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto call = parse_bridge_message(text != nullptr ? text : "", bridge->secret_.str());
  if (text != nullptr) {
    // The message text is checked against the secret and may contain it, so it is wiped before the
    // memory is freed.
    secure_zero(text, std::char_traits<char>::length(text));
    g_free(text);
  }
  if (!call.ok()) {
    respond(fail(call.error()));
    return TRUE;
  }
  bridge->route(call->command, std::move(call->args), respond);
  return TRUE;
}

void ScriptBridge::route(const std::string& name, CommandArgs args,
                         const CommandResponder& respond) {
  try {
    if (auto plugin_command = parse_plugin_command(name)) {
      auto known = commands_of_plugin(plugin_command->plugin);
      auto plugin = std::find_if(plugins_.begin(), plugins_.end(), [&](HostPlugin* p) {
        return p->name() == plugin_command->plugin;
      });
      // The plugin must be registered and its command listed. Both failures give the same text as
      // an unknown application command.
      if (plugin == plugins_.end() ||
          std::find(known.begin(), known.end(), plugin_command->command) == known.end()) {
        respond(fail(command_not_found(name)));
        return;
      }
      // Grants are looked up per window label, and only after the command is known to exist, so a
      // missing command is reported as not found rather than not allowed.
      if (!manifest::plugin_command_allowed(manifest_.grants, window_label_, plugin_command->plugin,
                                            plugin_command->command)) {
        respond(fail(name + " not allowed on window " + window_label_));
        return;
      }
      args.command = name;
      (*plugin)->invoke(plugin_command->command, args, respond);
      return;
    }
    // Set before `args` is moved into the handler.
    args.command = name;
    // A handler that returns false must not have answered, or this error would be dropped as a
    // second answer.
    if (!handler_ || !handler_(name, std::move(args), respond))
      respond(fail(command_not_found(name)));
  } catch (const std::exception& ex) {
    // Exceptions stop here because they must not unwind through the C code that emitted the
    // signal. If the command had answered before throwing, PendingReply ignores this error.
    respond(fail(std::string("internal error: ") + ex.what()));
  } catch (...) {
    respond(fail(std::string("internal error")));
  }
}

}  // namespace tessarin::platform
