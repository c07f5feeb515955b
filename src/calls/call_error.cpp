/*
 * Turns a call error into its message, using the kind's number as the index into the table of
 * forms.
 */
#include "calls/call_error.h"

#include <cstddef>

namespace tessarin::calls {

// Compares lengths only; the order of the forms has to be kept by hand.
static_assert(static_cast<std::size_t>(CallErrorKind::kInternal) + 1 == kCallErrorForms.size(),
              "every kind of call error has its form");

std::string command_text(const CallError& error) {
  const auto index = static_cast<std::size_t>(error.kind);
  // A number outside the enum reads as the last form, "internal".
  const ErrorTextForm& form =
      index < kCallErrorForms.size() ? kCallErrorForms[index] : kCallErrorForms.back();
  return format_error_message(form, {error.text, {}, {}});
}

}  // namespace tessarin::calls
