// ostrell's output: whole lines on standard error, nothing on standard output.
#pragma once

#include <string_view>

namespace ostrell {

// Writes `line` and a line feed in one piece; a failed write ends the program (abort).
void print_line(std::string_view line);
// Writes the message and ends the program at once, without unwinding (abort).
[[noreturn]] void panic(std::string_view message);

}  // namespace ostrell
