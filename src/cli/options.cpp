/*
 * Registers the shared command-line options for a job count and for a duration, and parses the
 * duration. Each option carries a CLI11 check that returns an empty string to accept the text, or
 * a message that quotes the refused text in escaped form. A duration is parsed twice: once in the
 * check, then again in the callback that passes the seconds to the caller.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <limits>

#include "text/escape_text.h"

namespace vardentil::cli {

std::optional<std::int64_t> parseDuration(const std::string& text) {
    if (text.size() < 2) return std::nullopt;
    std::int64_t unit = 0;
    switch (text.back()) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return std::nullopt;
    }
    std::int64_t value = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c)) return std::nullopt;
        // Stops before value * 10 + 9, times the unit, could overflow. For d the limit is
        // 10675199116729: one more digit gives at most 106751991167299, and that times 86400 still
        // fits.
        if (value > (std::numeric_limits<std::int64_t>::max() / unit - 9) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value * unit;
}

void addJobsOption(CLI::App& command, unsigned& jobs) {
    command
        .add_option("--jobs", jobs, "Directory reads in flight, 1 to 256 (1: one at a time; default: by drive type)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& text) {
                const bool digits = !text.empty() && text.size() <= 3 &&
                                    text.find_first_not_of("0123456789") == std::string::npos;
                // stoi sees one to three digits only, so it cannot throw; other text becomes 0 and
                // fails the range.
                const int value = digits ? std::stoi(text) : 0;
                if (value >= 1 && value <= 256) return std::string();
                return "wants a number from 1 to 256, not '" + escapeText(text) + "'";
            },
            "", "N"));
}

CLI::Option* addDurationOption(CLI::App& command, const std::string& name, std::function<void(std::int64_t)> store,
                               const std::string& help, std::string_view examples) {
    // The check runs before the callback, so value_or(0) never stands in for a refused text. The
    // check outlives this call and therefore keeps its own copy of the examples.
    return command
        .add_option_function<std::string>(
            name, [store = std::move(store)](const std::string& text) { store(parseDuration(text).value_or(0)); }, help)
        ->type_name("DURATION")
        ->check(CLI::Validator(
            [examples = std::string(examples)](std::string& text) {
                if (parseDuration(text)) return std::string();
                return "wants a duration such as " + examples + ", not '" + escapeText(text) + "'";
            },
            "", "DURATION"));
}

}  // namespace vardentil::cli
