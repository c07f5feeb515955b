// How one kind of error reads on the command surface, declared once: the page's name of the
// kind, the first field of its code line (empty when the command answers the message), the
// names of the code line's fields after it, and the message, in which "{name}" stands for the
// field of that name. The native texts are built from these forms and the page's list of them is
// generated from the same declarations, so the two cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tessarin {

struct ErrorTextForm {
  std::string_view kind;
  std::string_view code;
  std::array<std::string_view, 3> fields{};
  std::string_view message;

  constexpr std::size_t field_count() const {
    std::size_t count = 0;
    while (count < fields.size() && !fields[count].empty()) ++count;
    return count;
  }
};

// The message with each "{name}" replaced by the value of that field (values in field order).
std::string format_error_message(const ErrorTextForm& form,
                                 const std::array<std::string, 3>& values);

// "CODE|value|value": the code line of a form that has a code.
std::string format_error_code_line(const ErrorTextForm& form,
                                   const std::array<std::string, 3>& values);

}  // namespace tessarin
