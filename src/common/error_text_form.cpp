/*
 * Turns an error form and its values into text, either by filling the message's placeholders or by
 * joining the code and the values with bars; both pair values[i] with fields[i] and stop at the
 * first empty field name.
 */
#include "common/error_text_form.h"

namespace tessarin {

std::string format_error_message(const ErrorTextForm& form,
                                 const std::array<std::string, 3>& values) {
  std::string text;
  const std::string_view message = form.message;
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t open = message.find('{', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = message.find('}', open);
    if (close == std::string_view::npos) break;
    text.append(message.substr(at, open - at));
    const std::string_view name = message.substr(open + 1, close - open - 1);
    // A name that matches no field adds nothing. Values go into `text`, which is not scanned, so
    // braces inside them stay literal.
    for (std::size_t i = 0; i < form.field_count(); ++i) {
      if (form.fields[i] == name) text.append(values[i]);
    }
    at = close + 1;
  }
  text.append(message.substr(at));
  return text;
}

std::string format_error_code_line(const ErrorTextForm& form,
                                   const std::array<std::string, 3>& values) {
  std::string line(form.code);
  for (std::size_t i = 0; i < form.field_count(); ++i) {
    line += '|';
    line += values[i];
  }
  return line;
}

}  // namespace tessarin
