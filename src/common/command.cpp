#include "common/command.h"

namespace tessarin {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(detail);
}

}  // namespace tessarin
