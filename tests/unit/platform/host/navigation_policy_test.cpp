/*
 * Runs one table of addresses through two rules: where any frame may navigate, and which responses
 * the main frame may show.
 */
#include "platform/host/navigation_policy.h"

#include <gtest/gtest.h>

namespace tessarin::platform {
namespace {

TEST(NavigationPolicy, MainFrameStaysOnTheAppOrigin) {
  struct Case {
    std::string_view uri;
    bool navigation, main_frame;
  };
  for (const Case& c : {
           Case{"tessarin://app/index.html", true, true},
           Case{"tessarin://app/", true, true},
           Case{"tessarin://app", false, false},
           Case{"tessarin://apple/index.html", false, false},
           Case{"tessarin://app@evil/index.html", false, false},
           Case{"tessarin://other/index.html", false, false},
           Case{"https://www.youtube-nocookie.com/embed/x", true, false},
           Case{"http://127.0.0.1:3000/", true, false},
           Case{"about:blank", true, false},
           Case{"about:srcdoc", true, false},
           Case{"file:///etc/passwd", false, false},
           Case{"data:text/html,<p>x</p>", false, false},
           Case{"javascript:alert(1)", false, false},
           Case{"blob:tessarin://app/uuid", false, false},
       }) {
    EXPECT_EQ(navigation_allowed(c.uri), c.navigation) << c.uri;
    EXPECT_EQ(main_frame_response_allowed(c.uri), c.main_frame) << c.uri;
  }
}

}  // namespace
}  // namespace tessarin::platform
