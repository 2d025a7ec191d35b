/*
 * Passes run the arguments after the program's name and whether standard error, descriptor 2, is a
 * terminal.
 */
#include <unistd.h>

#include "cli/main.h"

int main(int argc, char** argv) {
  return twpack::run(std::vector<std::string>(argv + 1, argv + argc), ::isatty(2) != 0);
}
