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

// The locale's digit group separator, or none where the locale writes numbers without one.
std::string localeGroupSeparator();

}  // namespace vardentil
