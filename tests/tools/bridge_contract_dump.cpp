// Prints the native command table: name, page mode, arguments and answer of each command,
// separated by tabs, one command a line.
#include <iostream>

#include "app/command_table.h"

int main() {
  for (const auto& row : tessarin::app::command_table()) {
    std::cout << row.name << '\t' << tessarin::page_mode(row.mode) << '\t' << row.arguments << '\t'
              << row.answer << '\n';
  }
  return 0;
}
