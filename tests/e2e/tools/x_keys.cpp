// Test tool: types real keys into a window through the X server (XTest) and times each one from the
// moment it is sent to the moment the X server is told that the window's pixels inside a given
// rectangle changed (XDamage, then a look at the pixels: a damage that leaves the rectangle as
// it was is not the character). Used by typing_bench.mts for the messenger window and for the
// bare web-view floor alike, so both are measured the same way.
//
//   tessarin_x_keys --window TITLE --rect X,Y,W,H --text TEXT [--interval-ms N]
//                   [--click X,Y] [--after TEXT] [--burst-gap-ms N] [--settle-ms N] [--focus-click
//                   1] [--clear 1]
//   tessarin_x_keys --window TITLE --rect X,Y,W,H --wheel-up N [--interval-ms N]
//
// --wheel-up turns the mouse wheel up N notches, --interval-ms apart, with the pointer in the
// middle of the rectangle, and prints "wheel <notches>" once they are all sent.
//
// --focus-click clicks into the middle of the rectangle first; --clear empties the focused box
// (Ctrl+A, BackSpace) before the keys that are timed.
// Paced (the default, --interval-ms 100): each key is sent once the previous one was painted
// and at least N ms after the previous key; prints "key <i> <sent, ms since the epoch>
// <key to paint, ms> <pixels of the window repainted meanwhile>" (a key not painted within 2 s
// prints -1). --interval-ms 0 is a burst:
// every key at once, 12 ms apart as a quick typist (--burst-gap-ms), then --click (window
// coordinates) and the keys of --after right behind them, and prints "burst <keys> <first key to
// the last change painted, ms>".
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct Options {
  std::string title;
  Rect rect;
  std::string text;
  std::string after;
  int interval_ms = 100;
  int settle_ms = 400;
  int burst_gap_ms = 12;
  bool focus_click = false;
  bool clear = false;
  bool click = false;
  int click_x = 0, click_y = 0;
  int wheel_up = 0;
};

double now_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool parse_rect(const char* text, Rect& rect) {
  return std::sscanf(text, "%d,%d,%d,%d", &rect.x, &rect.y, &rect.w, &rect.h) == 4 && rect.w > 0 &&
         rect.h > 0;
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--window") {
      options.title = value;
    } else if (key == "--rect") {
      if (!parse_rect(value, options.rect)) return false;
    } else if (key == "--text") {
      options.text = value;
    } else if (key == "--after") {
      options.after = value;
    } else if (key == "--interval-ms") {
      options.interval_ms = std::atoi(value);
    } else if (key == "--burst-gap-ms") {
      options.burst_gap_ms = std::atoi(value);
    } else if (key == "--settle-ms") {
      options.settle_ms = std::atoi(value);
    } else if (key == "--focus-click") {
      options.focus_click = std::string(value) == "1";
    } else if (key == "--clear") {
      options.clear = std::string(value) == "1";
    } else if (key == "--wheel-up") {
      options.wheel_up = std::atoi(value);
    } else if (key == "--click") {
      options.click = std::sscanf(value, "%d,%d", &options.click_x, &options.click_y) == 2;
      if (!options.click) return false;
    } else {
      return false;
    }
  }
  return !options.title.empty() && options.rect.w > 0 &&
         (!options.text.empty() || options.wheel_up > 0);
}

// The viewable window named `title` under `parent`, searched depth first.
Window find_window(Display* display, Window parent, const std::string& title) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; i++) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (title == name && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
    if (found == 0) found = find_window(display, children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

class Painter {
 public:
  Painter(Display* display, Window window, Rect rect, int damage_event)
      : display_(display), window_(window), rect_(rect), damage_event_(damage_event) {
    damage_ = XDamageCreate(display, window, XDamageReportNonEmpty);
    XSync(display, False);
    last_ = snapshot();
  }
  ~Painter() { XDamageDestroy(display_, damage_); }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Waits until `deadline` (CLOCK_MONOTONIC ms) for a damage that changes the rectangle's
  // pixels; answers the monotonic time its event was read, or a negative value.
  double wait_for_change(double deadline) {
    while (true) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != damage_event_ + XDamageNotify) continue;
        double at = now_ms(CLOCK_MONOTONIC);
        add_damaged_area();
        std::vector<char> pixels = snapshot();
        if (pixels != last_) {
          last_ = std::move(pixels);
          return at;
        }
      }
      double left = deadline - now_ms(CLOCK_MONOTONIC);
      if (left <= 0) return -1;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left) + 1);
    }
  }

  // Pixels of the window repainted since the last refresh (overlaps counted again).
  long damaged_area() const { return damaged_area_; }

  void refresh() {
    XDamageSubtract(display_, damage_, None, None);
    damaged_area_ = 0;
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
    last_ = snapshot();
  }

 private:
  void add_damaged_area() {
    XserverRegion parts = XFixesCreateRegion(display_, nullptr, 0);
    XDamageSubtract(display_, damage_, None, parts);
    int count = 0;
    XRectangle* rects = XFixesFetchRegion(display_, parts, &count);
    for (int i = 0; i < count; i++)
      damaged_area_ += static_cast<long>(rects[i].width) * rects[i].height;
    if (rects != nullptr) XFree(rects);
    XFixesDestroyRegion(display_, parts);
  }

  std::vector<char> snapshot() {
    XImage* image = XGetImage(display_, window_, rect_.x, rect_.y, static_cast<unsigned>(rect_.w),
                              static_cast<unsigned>(rect_.h), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<char> pixels(image->data,
                             image->data + static_cast<size_t>(image->bytes_per_line) * rect_.h);
    XDestroyImage(image);
    return pixels;
  }

  Display* display_;
  Window window_;
  Rect rect_;
  int damage_event_;
  Damage damage_ = 0;
  std::vector<char> last_;
  long damaged_area_ = 0;
};

void sleep_ms(double ms) {
  if (ms <= 0) return;
  timespec t{static_cast<time_t>(ms / 1e3),
             static_cast<long>(static_cast<long long>(ms * 1e6) % 1000000000LL)};
  nanosleep(&t, nullptr);
}

void press(Display* display, KeyCode code, bool shift) {
  KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
  XFlush(display);
}

struct Key {
  KeyCode code;
  bool shift;
};

std::vector<Key> keys_of(Display* display, const std::string& text) {
  std::vector<Key> keys;
  for (char c : text) {
    KeySym sym = c == ' '    ? XK_space
                 : c == '\t' ? XK_Tab
                             : static_cast<KeySym>(static_cast<unsigned char>(c));
    KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0) continue;
    bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
    keys.push_back({code, shift});
  }
  return keys;
}

void click_at(Display* display, Window window, int x, int y) {
  Window child = 0;
  int root_x = 0, root_y = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
                        &child);
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

// Turns the wheel up (button 4), one press and release per notch, `interval_ms` apart.
void wheel_up(Display* display, const Options& options) {
  for (int i = 0; i < options.wheel_up; i++) {
    if (i > 0) sleep_ms(options.interval_ms);
    XTestFakeButtonEvent(display, 4, True, CurrentTime);
    XTestFakeButtonEvent(display, 4, False, CurrentTime);
    XFlush(display);
  }
  std::printf("wheel %d\n", options.wheel_up);
}

// Types the keys into `window` and prints their times (see the top of this file).
void type_and_time(Display* display, Window window, const Options& options, int damage_event) {
  Painter painter(display, window, options.rect, damage_event);
  std::vector<Key> keys = keys_of(display, options.text);
  if (options.interval_ms > 0) {
    double previous = 0;
    for (size_t i = 0; i < keys.size(); i++) {
      double wait = previous + options.interval_ms - now_ms(CLOCK_MONOTONIC);
      sleep_ms(wait);
      painter.refresh();
      double sent_epoch = now_ms(CLOCK_REALTIME);
      double sent = now_ms(CLOCK_MONOTONIC);
      press(display, keys[i].code, keys[i].shift);
      double painted = painter.wait_for_change(sent + 2000);
      std::printf("key %zu %.3f %.3f %ld\n", i, sent_epoch, painted < 0 ? -1.0 : painted - sent,
                  painter.damaged_area());
      std::fflush(stdout);
      previous = sent;
    }
  } else {
    painter.refresh();
    double first = now_ms(CLOCK_MONOTONIC);
    for (size_t i = 0; i < keys.size(); i++) {
      press(display, keys[i].code, keys[i].shift);
      if (i + 1 < keys.size()) sleep_ms(options.burst_gap_ms);
    }
    if (options.click) click_at(display, window, options.click_x, options.click_y);
    for (const Key& key : keys_of(display, options.after)) press(display, key.code, key.shift);
    // The last change painted before the window stays still for the settle time.
    double last = -1;
    while (true) {
      double at = painter.wait_for_change(now_ms(CLOCK_MONOTONIC) + options.settle_ms);
      if (at < 0) break;
      last = at;
    }
    std::printf("burst %zu %.3f\n", keys.size(), last < 0 ? -1.0 : last - first);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s --window TITLE --rect X,Y,W,H --text TEXT [--interval-ms N] "
                 "[--click X,Y] [--after TEXT] [--burst-gap-ms N] [--settle-ms N] [--focus-click "
                 "1] [--clear 1]\n       %s --window TITLE --rect X,Y,W,H --wheel-up N "
                 "[--interval-ms N]\n",
                 argv[0], argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int damage_event = 0, damage_error = 0, xtest_event = 0, xtest_error = 0, major = 0, minor = 0;
  if (XDamageQueryExtension(display, &damage_event, &damage_error) == 0 ||
      XTestQueryExtension(display, &xtest_event, &xtest_error, &major, &minor) == 0 ||
      XFixesQueryExtension(display, &xtest_event, &xtest_error) == 0) {
    std::fprintf(stderr, "the X server lacks XDamage, XTest or XFixes\n");
    return 1;
  }
  Window window = find_window(display, DefaultRootWindow(display), options.title);
  if (window == 0) {
    std::fprintf(stderr, "no viewable window named \"%s\"\n", options.title.c_str());
    return 1;
  }
  // No window manager under Xvfb: raise the window and give it the keyboard ourselves, with the
  // pointer resting inside the text box (as a person's would after clicking into it).
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  Window child = 0;
  int root_x = 0, root_y = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display),
                        options.rect.x + options.rect.w / 2, options.rect.y + options.rect.h / 2,
                        &root_x, &root_y, &child);
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
  XSync(display, False);
  if (options.focus_click) {
    click_at(display, window, options.rect.x + options.rect.w / 2,
             options.rect.y + options.rect.h / 2);
  }
  if (options.clear) {
    KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    press(display, XKeysymToKeycode(display, XK_a), false);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    press(display, XKeysymToKeycode(display, XK_BackSpace), false);
  }
  sleep_ms(options.settle_ms);

  if (options.wheel_up > 0) {
    wheel_up(display, options);
  } else {
    type_and_time(display, window, options, damage_event);
  }
  XCloseDisplay(display);
  return 0;
}
