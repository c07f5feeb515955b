// Opens a checked web link in the user's default browser. The link is handed over as one
// argument; no command interpreter ever parses it.
#pragma once

#include <string_view>

#include "common/result.h"

namespace tessarin::platform {

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // The error text is the system's description of why the browser could not be started.
  virtual Status open(std::string_view url) = 0;
};

}  // namespace tessarin::platform
