// Test tool: moves the X keyboard focus, so that a test can make the program's window lose and
// gain focus under Xvfb (which runs no window manager).
//   tessarin_x_focus away         focus to no window
//   tessarin_x_focus back TITLE   focus to the top-level window named TITLE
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
    std::fprintf(stderr, "usage: tessarin_x_focus away | back TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "tessarin_x_focus: cannot open the display\n");
    return 1;
  }
  int status = 0;
  if (std::strcmp(argv[1], "away") == 0) {
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
  } else if (std::strcmp(argv[1], "back") == 0 && argc == 3) {
    Window target = find_named(display, DefaultRootWindow(display), argv[2]);
    if (target == 0) {
      std::fprintf(stderr, "tessarin_x_focus: no window named %s\n", argv[2]);
      status = 1;
    } else {
      XSetInputFocus(display, target, RevertToParent, CurrentTime);
    }
  } else {
    status = 2;
  }
  XSync(display, False);
  XCloseDisplay(display);
  return status;
}
