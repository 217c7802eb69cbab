/*
 * Builds the fixed wording of the error and About boxes, escaping the folder name where one is
 * shown.
 */
#include "controller/app_text.h"

#include "text/escape_text.h"

namespace vardentil {

std::string errorBoxText(std::string message) {
    // Without the unsigned cast, a final UTF-8 byte such as 0xA9 could compare as negative and get
    // no full stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

std::string openFolderFailedText(const std::string& folder) {
    return "Cannot open the folder " + escapeText(folder) +
           ": no program to show folders could be started (is a file manager installed?)";
}

std::string aboutText() {
    return std::string(kApplicationName) + " " + kApplicationVersion + "\n\n" + kApplicationDescription +
           ".\n\nReleased under the MIT licence.\n\n"
           "Which lock files can be removed, and how Vardentil checks that no program still uses "
           "them: see the section \"Removal and files in use\" in the README.";
}

}  // namespace vardentil
