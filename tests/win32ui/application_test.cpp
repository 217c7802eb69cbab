/*
 * Runs a table of command lines through parseStartArguments and compares folder, help and version
 * flags and the presence of an error with each row's expectation.
 */
#include <gtest/gtest.h>

#include "win32ui/application.h"

namespace vardentil {
namespace {

TEST(StartArguments, FolderHelpVersionAndMistakes) {
    const struct {
        const char* name;
        std::vector<std::wstring> arguments;
        // In UTF-8, though the arguments are wide: U+00F6 must come back as the bytes C3 B6.
        std::string folder;
        bool help;
        bool version;
        bool error;
    } cases[] = {
        {"none", {}, "", false, false, false},
        {"a folder", {L"f:\\Paradox Data"}, "f:\\Paradox Data", false, false, false},
        {"a folder in UTF-8", {L"c:\\K\u00f6ln"}, "c:\\K\xc3\xb6ln", false, false, false},
        {"after --", {L"--", L"-odd"}, "-odd", false, false, false},
        {"--help", {L"--help"}, "", true, false, false},
        {"/?", {L"/?"}, "", true, false, false},
        {"--version", {L"--version"}, "", false, true, false},
        {"unknown option", {L"--list"}, "", false, false, true},
        {"two folders", {L"c:\\", L"d:\\"}, "", false, false, true},
    };
    for (const auto& c : cases) {
        const StartArguments start = parseStartArguments(c.arguments);
        // Holds for the error rows too: given two folders, neither is kept.
        EXPECT_EQ(start.folder, c.folder) << c.name;
        EXPECT_EQ(start.help, c.help) << c.name;
        EXPECT_EQ(start.version, c.version) << c.name;
        // Only the presence of a message is compared, so its wording can change; a mismatch prints
        // it.
        EXPECT_EQ(!start.error.empty(), c.error) << c.name << ": " << start.error;
    }
}

}  // namespace
}  // namespace vardentil
