// A JSON object whose keys are data, not a record's fixed members: HTTP header names, for one.
// It is written as an object in the order of its entries; a repeated name keeps the place of its
// first entry and the value of its last, as assigning to a JSON object does.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tessarin::json {

template <typename T>
struct TextKeyed {
  std::vector<std::pair<std::string, T>> entries;
};

}  // namespace tessarin::json
