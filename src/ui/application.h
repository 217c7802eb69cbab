#pragma once

#include <QString>
#include <QStringList>

#include "controller/app_text.h"
#include "controller/lock_session.h"

class QApplication;

namespace vardentil {

// Name, version, description, icon and desktop entry of the running application.
void configureApplication(QApplication& app);

// The folder named on the command line (`vardentil [DIR]`), or an empty string.
QString startFolderArgument(const QStringList& arguments);

// What the window's session uses on this machine: the local Samba server's shares, read
// with testparm where it is installed.
SessionOptions nativeSessionOptions();

}  // namespace vardentil
