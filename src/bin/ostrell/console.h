// ostrell's output: whole lines on standard error, nothing on standard output.
#pragma once

#include <string>
#include <string_view>

namespace ostrell {

// Writes `line` and a line feed in one piece; a failed write ends the program (abort).
void print_line(std::string_view line);
// The text with line breaks written as "\n", so that it prints as one line.
std::string one_line(std::string_view text);
// Writes the message and ends the program at once, without unwinding (abort).
[[noreturn]] void panic(std::string_view message);

}  // namespace ostrell
