// Test tool for the X11 top-level window with the given title.
//   close_window TITLE          asks it to close, the way a window manager's close button does
//                               (a WM_DELETE_WINDOW client message); waits up to 30 seconds for
//                               the window to appear; exit status 0 when the request was sent
//   close_window --state TITLE  prints "viewable", "hidden" or "absent"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Searches the X window tree depth first from the root and takes the first window whose title
// equals the wanted one and which also lists WM_DELETE_WINDOW among its protocols. The state query
// runs this search once, while a close request repeats it until a window matches or the attempts
// run out. Nothing is kept between searches, so each one sees the tree as it is at that moment.
// Titles come from the UTF-8 _NET_WM_NAME property first, and from the older WM_NAME when that is
// missing or empty.
std::string title_of(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length 1024 counts 32-bit units, so at most 4096 bytes of the title are read.
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (!title.empty()) return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// False as well when the window has no WM_PROTOCOLS property. The list is Xlib's allocation and
// exists only after a successful call.
bool accepts_delete(Display* display, Window window, Atom delete_atom) {
  Atom* protocols = nullptr;
  int count = 0;
  bool found = false;
  if (XGetWMProtocols(display, window, &protocols, &count)) {
    for (int i = 0; i < count; ++i) found = found || protocols[i] == delete_atom;
    XFree(protocols);
  }
  return found;
}

// Tests the descendants of `parent`, not `parent` itself, and answers 0 when none matches. The
// recursion matters because a window manager may put an application's window inside a frame of its
// own.
Window find(Display* display, Window parent, const std::string& wanted, Atom delete_atom) {
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    if (title_of(display, children[i]) == wanted &&
        accepts_delete(display, children[i], delete_atom)) {
      found = children[i];
    } else {
      found = find(display, children[i], wanted, delete_atom);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  bool state_only = argc == 3 && std::strcmp(argv[1], "--state") == 0;
  if (argc != 2 && !state_only) {
    std::fprintf(stderr, "usage: %s [--state] TITLE\n", argv[0]);
    return 2;
  }
  const char* title = argv[argc - 1];
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "close_window: no X display\n");
    return 2;
  }
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  if (state_only) {
    Window window = find(display, DefaultRootWindow(display), title, delete_atom);
    XWindowAttributes attributes{};
    const char* state = "absent";
    if (window != 0 && XGetWindowAttributes(display, window, &attributes)) {
      // IsViewable needs every ancestor to be mapped too, so a mapped window inside an unmapped
      // frame prints "hidden".
      state = attributes.map_state == IsViewable ? "viewable" : "hidden";
    }
    std::printf("%s\n", state);
    XCloseDisplay(display);
    return 0;
  }
  // 300 attempts with 100 ms pauses give the 30 seconds, plus the time the searches take.
  for (int attempt = 0; attempt < 300; ++attempt) {
    Window window = find(display, DefaultRootWindow(display), title, delete_atom);
    if (window != 0) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(delete_atom);
      event.xclient.data.l[1] = CurrentTime;
      // With an empty event mask the server delivers the event to the client that created the
      // window.
      XSendEvent(display, window, False, NoEventMask, &event);
      XFlush(display);
      XCloseDisplay(display);
      return 0;
    }
    usleep(100 * 1000);
  }
  std::fprintf(stderr, "close_window: no window titled %s\n", title);
  XCloseDisplay(display);
  return 1;
}
