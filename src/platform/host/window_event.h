// An event of a window of the host, as the window listeners receive it.
#pragma once

namespace tessarin::platform {

struct WindowEvent {
  enum class Kind { kCloseRequested, kFocused, kUnfocused, kDestroyed };
  Kind kind;
  // A listener of kCloseRequested sets this to keep the window open.
  bool prevent_close = false;
};

}  // namespace tessarin::platform
