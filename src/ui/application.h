#pragma once

#include <string>

class QApplication;

namespace vardentil {

// The application title: the caption of error boxes (the window itself is "Vardentil").
inline constexpr char kApplicationTitle[] = "Vardentil.exe";
inline constexpr char kApplicationName[] = "Vardentil";
inline constexpr char kApplicationDescription[] = "Utility for removing BDE lock files";

// Name, version, description, icon and desktop entry of the running application.
void configureApplication(QApplication& app);

// The text an error box shows for `message`: a full stop is added when the last byte comes
// after '.' in unsigned byte order, so "... foo" gets one and "... done." or "... (42)" do not.
std::string errorBoxText(std::string message);

}  // namespace vardentil
