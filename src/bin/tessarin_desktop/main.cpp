// tessarin_desktop: the messenger's desktop program.
//   --automation   accept WebDriver automation sessions (WebKitWebDriver)
#include <cstring>

#include "app/startup/startup.h"

int main(int argc, char** argv) {
  tessarin::app::StartupOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  return tessarin::app::run(options, tessarin::app::default_lifecycle_hooks());
}
