/*
 * Checks the texts the controller composes for the user: error box messages, the folder failure
 * message, the title and the About text. The first two are compared whole, the About text only by
 * the parts it must contain.
 */
#include "controller/app_text.h"

#include <gtest/gtest.h>

namespace vardentil {
namespace {

// The last byte decides: one above '.' (0x2e) gets a full stop, such as '/' (0x2f) or the unsigned
// 0xa9 that ends "café". '-' (0x2d), ')', '!' and a space lie below it and add nothing, and an
// empty message stays empty.
TEST(AppText, ErrorBoxTextAddsAFullStopAfterBytesAboveIt) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {{"Cannot open file c:\\TEMP\\~temp1.lck", "Cannot open file c:\\TEMP\\~temp1.lck."},
                 {"Invalid argument.", "Invalid argument."},
                 {"Error 42", "Error 42."},
                 {"in c:/", "in c:/."},
                 {"Stop!", "Stop!"},
                 {"failed (busy)", "failed (busy)"},
                 {"a-", "a-"},
                 {"trailing ", "trailing "},
                 {"caf\xc3\xa9", "caf\xc3\xa9."},
                 {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(errorBoxText(c.message), c.shown) << c.message;
}

TEST(AppText, OpenFolderFailureNamesTheFolderEscaped) {
    // A lone 0xf6 byte is not valid UTF-8, so the message must show it as the four characters
    // \xf6.
    EXPECT_EQ(openFolderFailedText("/srv/K\xf6ln/"),
              "Cannot open the folder /srv/K\\xf6ln/: no program to show folders could be started (is a file "
              "manager installed?)");
}

TEST(AppText, TitleAndAbout) {
    EXPECT_STREQ(kApplicationTitle, "Vardentil.exe");
    const std::string about = aboutText();
    for (const char* part : {"Vardentil 1.0.0.1", "Utility for removing BDE lock files", "MIT",
                             "\"Removal and files in use\"", "README"}) {
        EXPECT_NE(about.find(part), std::string::npos) << part;
    }
}

}  // namespace
}  // namespace vardentil
