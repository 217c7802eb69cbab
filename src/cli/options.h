#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {  // NOLINT(readability-identifier-naming): CLI11's namespace, declared here, not named
class App;
class Option;
}  // namespace CLI

// The options that several commands take, defined once: each command's file builds its own
// options struct from these.

namespace vardentil::cli {

// Parses a duration as --older-than takes it: a whole number and a unit, s, m, h or d
// ("30m", "2h", "1d"). nullopt when it is none.
std::optional<std::int64_t> parseDuration(const std::string& text);

// Adds --jobs, the directory reads in flight (1 to 256; 0, its default, chooses by drive type),
// as list, remove, check and watch take it.
void addJobsOption(CLI::App& command, unsigned& jobs);

// Adds an option `name` that takes a duration as parseDuration reads it and hands its seconds
// to `store`. Any other text is refused as "wants a duration such as EXAMPLES, not 'TEXT'".
CLI::Option* addDurationOption(CLI::App& command, const std::string& name, std::function<void(std::int64_t)> store,
                               const std::string& help, std::string_view examples);

}  // namespace vardentil::cli
