// Test tool for the program's window under Xvfb (which runs no window manager): moves the
// keyboard focus and asks a window to close, as a window manager would.
//   tessarin_x_window away          focus to no window
//   tessarin_x_window back TITLE    focus to the top-level window named TITLE
//   tessarin_x_window close TITLE   send WM_DELETE_WINDOW to the window named TITLE
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

Window find_named(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    bool match = title == name;
    XFree(name);
    if (match) return window;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && found == 0; ++i)
      found = find_named(display, children[i], title);
    if (children != nullptr) XFree(children);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tessarin_x_window away | back TITLE | close TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "tessarin_x_window: cannot open the display\n");
    return 1;
  }
  int status = 0;
  if (std::strcmp(argv[1], "away") == 0) {
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
  } else if ((std::strcmp(argv[1], "back") == 0 || std::strcmp(argv[1], "close") == 0) &&
             argc == 3) {
    Window target = find_named(display, DefaultRootWindow(display), argv[2]);
    if (target == 0) {
      std::fprintf(stderr, "tessarin_x_window: no window named %s\n", argv[2]);
      status = 1;
    } else if (argv[1][0] == 'b') {
      XSetInputFocus(display, target, RevertToParent, CurrentTime);
    } else {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = target;
      event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, target, False, NoEventMask, &event);
    }
  } else {
    status = 2;
  }
  XSync(display, False);
  XCloseDisplay(display);
  return status;
}
