#pragma once

#include <string>

#include <QString>
#include <QStringList>

#include "controller/app_text.h"

class QApplication;

namespace vardentil {

// Name, version, description, icon and desktop entry of the running application.
void configureApplication(QApplication& app);

// The folder named on the command line (`vardentil [DIR]`), or an empty string.
QString startFolderArgument(const QStringList& arguments);

// Whether the command line asks only for the help or the version (-h, --help, -?, --help-all,
// -v, --version, before any "--"). Those are answered by answerHelpOrVersion, without a
// QApplication: making one loads the window system's platform plugin, and without a display Qt
// aborts there.
bool asksForHelpOrVersion(int argc, char** argv);

// Prints the help or the version that the command line asks for, as startFolderArgument would,
// and ends the program with status 0: on a QCoreApplication, and for --help-all, which lists the
// window system's options too, on Qt's "minimal" platform, which needs no display.
[[noreturn]] void answerHelpOrVersion(int argc, char** argv);

// `text`, UTF-8 as the controller words it, as a QString.
QString fromUtf8(const std::string& text);

// The locale's digit group separator, or none where the locale writes numbers without one.
std::string localeGroupSeparator();

}  // namespace vardentil
