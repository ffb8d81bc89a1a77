/*
 * Copies the command line into strings and passes it to run_entry, whose result becomes the exit
 * code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/entry.h"
#include "platform/environment.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return vantoril::app::run_entry(args, vantoril::app::program_modes(), vantoril::platform::get_env, std::cout,
                                    std::cerr);
}
