/*
 * Builds error texts by plain concatenation; the name, key and detail go in exactly as given,
 * without escaping or shortening.
 */
#include "common/command.h"

namespace tessarin {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(detail);
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace tessarin
