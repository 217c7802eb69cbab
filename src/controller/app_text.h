#pragma once

#include <string>

namespace vardentil {

// The application title: the caption of error boxes (the window itself is "Vardentil").
inline constexpr char kApplicationTitle[] = "Vardentil.exe";
inline constexpr char kApplicationName[] = "Vardentil";
inline constexpr char kApplicationDescription[] = "Utility for removing BDE lock files";
inline constexpr char kApplicationVersion[] = VARDENTIL_VERSION;

// The text an error box shows for `message`: a full stop is added when the last byte comes
// after '.' in unsigned byte order, so "... foo" gets one and "... done." or "... (42)" do not.
std::string errorBoxText(std::string message);

// The error box's message when "Open containing folder" could not start a program that shows
// `folder` (stored bytes; shown escaped): none is installed, or it failed to start.
std::string openFolderFailedText(const std::string& folder);

// The lines of the About box: name and version, description, licence, and where the README
// explains what can and cannot be removed.
std::string aboutText();

}  // namespace vardentil
