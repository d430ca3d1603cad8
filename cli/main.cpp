#include <cstring>
#include <iostream>
#include <string_view>

#include "cli/Version.h"

namespace {

void printUsage(std::ostream& out) {
    out << "Usage: vizmo-cli [--version] [--help]\n"
           "Reads soil-moisture and temperature loggers through a USB adapter.\n";
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--version") {
            std::cout << "vizmo-cli " << VIZMO_VERSION << "\n";
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            printUsage(std::cout);
            return 0;
        }
        std::cerr << "vizmo-cli: unknown option '" << arg << "'\n";
        printUsage(std::cerr);
        return 2;
    }
    printUsage(std::cout);
    return 0;
}
