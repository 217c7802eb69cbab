#include "cli/exit_code.h"

#include <ostream>

namespace vardentil::cli {

namespace {

// The width of a help line, as most terminals and the help's options leave it.
constexpr std::size_t kHelpWidth = 80;
// "  3  ": where the meaning starts, and where its wrapped lines start.
constexpr std::string_view kIndent = "     ";

}  // namespace

std::ostream& operator<<(std::ostream& out, ExitCode code) { return out << static_cast<int>(code); }

std::string exitTableText(std::string_view command, std::span<const ExitMeaning> table) {
    std::string text = "Exit status of " + std::string(command) + ":\n";
    for (const ExitMeaning& row : table) {
        std::string line = "  " + std::to_string(static_cast<int>(row.code)) + "  ";
        std::string_view rest = row.meaning;
        while (!rest.empty()) {
            const std::size_t space = rest.find(' ');
            const std::string_view word = rest.substr(0, space);
            if (line.size() > kIndent.size() && line.size() + 1 + word.size() > kHelpWidth) {
                text += line + '\n';
                line = kIndent;
            } else if (line.size() > kIndent.size()) {
                line += ' ';
            }
            line += word;
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        text += line + '\n';
    }
    return text;
}

}  // namespace vardentil::cli
