// Test tool for the program's window under Xvfb (which runs no window manager): moves the
// keyboard focus and asks a window to close, as a window manager would.
//   tessarin_x_window away          focus to no window
//   tessarin_x_window back TITLE    focus to the top-level window named TITLE
//   tessarin_x_window close TITLE   send WM_DELETE_WINDOW to the window named TITLE
// With several programs on one display, their windows are told apart by process id (the
// top-level window named TITLE whose _NET_WM_PID is PID):
//   tessarin_x_window focus-pid PID TITLE    focus to that window
//   tessarin_x_window close-pid PID TITLE    send it WM_DELETE_WINDOW
//   tessarin_x_window state-pid PID TITLE    print "viewable", "hidden" or "absent"
//   tessarin_x_window urgent-pid PID TITLE   print "urgent" or "calm" (the WM_HINTS urgency flag)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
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

// The direct child of the root (a top-level window, as no window manager reparents them) named
// `title` whose _NET_WM_PID is `pid`.
Window find_by_pid(Display* display, long pid, const std::string& title) {
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool same_pid = false;
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr) {
      same_pid = items == 1 && format == 32 &&
                 *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
      XFree(data);
    }
    if (!same_pid) continue;
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

void send_delete(Display* display, Window target) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, target, False, NoEventMask, &event);
}

int by_pid(Display* display, const std::string& command, long pid, const std::string& title) {
  Window target = find_by_pid(display, pid, title);
  if (command == "state-pid") {
    XWindowAttributes attributes{};
    if (target == 0 || !XGetWindowAttributes(display, target, &attributes)) {
      std::puts("absent");
    } else {
      std::puts(attributes.map_state == IsViewable ? "viewable" : "hidden");
    }
    return 0;
  }
  if (target == 0) {
    std::fprintf(stderr, "tessarin_x_window: no window of process %ld named %s\n", pid,
                 title.c_str());
    return 1;
  }
  if (command == "focus-pid") {
    XSetInputFocus(display, target, RevertToParent, CurrentTime);
  } else if (command == "close-pid") {
    send_delete(display, target);
  } else if (command == "urgent-pid") {
    XWMHints* hints = XGetWMHints(display, target);
    bool urgent = hints != nullptr && (hints->flags & XUrgencyHint) != 0;
    if (hints != nullptr) XFree(hints);
    std::puts(urgent ? "urgent" : "calm");
  } else {
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: tessarin_x_window away | back TITLE | close TITLE | VERB-pid PID TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "tessarin_x_window: cannot open the display\n");
    return 1;
  }
  int status = 0;
  if (argc == 4 && std::strstr(argv[1], "-pid") != nullptr) {
    status = by_pid(display, argv[1], std::strtol(argv[2], nullptr, 10), argv[3]);
  } else if (std::strcmp(argv[1], "away") == 0) {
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
      send_delete(display, target);
    }
  } else {
    status = 2;
  }
  XSync(display, False);
  XCloseDisplay(display);
  return status;
}
