/*
 * Passes the program's arguments, without its own name, and the standard streams to the command
 * runner and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/Commands.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return vizmo::cli::Run(args, std::cout, std::cerr);
}
