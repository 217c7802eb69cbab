#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vardentil {

// What running a helper program gave.
struct ProgramOutput {
    std::optional<std::string> out;  // standard output, when it ended with exit status 0
    // When `out` is empty, why, for the user: "not installed", "timed out after 5 s", "exit
    // status 1: <its first line on standard error>", ...
    std::string failure;
    // The first line it wrote to standard error, whether it failed or not.
    std::string errLine;
};

// Runs `argv` (argv[0] looked up on PATH; no shell) with standard input from /dev/null and
// collects what it writes. It runs in a process group of its own. A program that has not
// ended within `timeout`, or that writes more than `maxOutput` bytes to its standard output, is
// killed with that whole group, whatever it started ("timed out after 5 s", "wrote more than
// 64 MiB"); of its standard error the first 64 KiB are kept. Blocks the calling thread
// for at most about `timeout`.
ProgramOutput runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         std::size_t maxOutput = SIZE_MAX);

}  // namespace vardentil
