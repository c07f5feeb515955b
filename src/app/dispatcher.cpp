#include "app/dispatcher.h"

#include <exception>
#include <memory>

#include "platform/runtime/async_runtime.h"

namespace tessarin::app {
namespace {

// A handler is written not to throw; should one throw all the same, the invocation is still
// answered once and the failure does not cross into the host.
CommandAnswer run_guarded(const CommandSpec& spec, CommandEnv& env, const CommandArgs& args) {
  try {
    return spec.run(env, args);
  } catch (const std::exception& ex) {
    return fail(std::string("internal error: ") + ex.what());
  } catch (...) {
    return fail(std::string("internal error"));
  }
}

}  // namespace

bool dispatch_command(CommandEnv& env, Invocation invocation) {
  const CommandSpec* spec = find_command(invocation.name);
  if (spec == nullptr) return false;
  invocation.args.command = invocation.name;
  if (is_synchronous(spec->mode)) {
    invocation.respond(run_guarded(*spec, env, invocation.args));
    return true;
  }
  auto shared = std::make_shared<Invocation>(std::move(invocation));
  auto task = [spec, &env, shared] {
    auto answer = std::make_shared<CommandAnswer>(run_guarded(*spec, env, shared->args));
    env.app.post_to_main([shared, answer] { shared->respond(std::move(*answer)); });
  };
  if (spec->mode == RunMode::kAsyncRemote) {
    platform::remote_fetch_share().spawn(std::move(task));
  } else {
    platform::spawn_detached(std::move(task));
  }
  return true;
}

}  // namespace tessarin::app
