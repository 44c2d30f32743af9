/*
 * Entry point: copies the arguments into strings and returns cli_main's result.
 */
#include <string>
#include <vector>

#include "cli/cli_main.h"

int main(int argc, char** argv) {
  return tw::cli::cli_main(std::vector<std::string>(argv, argv + argc));
}
