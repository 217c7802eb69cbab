#pragma once

#include <QString>
#include <QStringList>

#include "controller/app_text.h"

class QApplication;

namespace vardentil {

// Name, version, description, icon and desktop entry of the running application.
void configureApplication(QApplication& app);

// The folder named on the command line (`vardentil [DIR]`), or an empty string.
QString startFolderArgument(const QStringList& arguments);

}  // namespace vardentil
