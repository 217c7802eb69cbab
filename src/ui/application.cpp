#include "application.h"

#include <QApplication>
#include <QIcon>

#include "state_images.h"

namespace vardentil {

void configureApplication(QApplication& app) {
    QApplication::setApplicationName(kApplicationName);
    QApplication::setApplicationVersion(VARDENTIL_VERSION);
    // Qt has no slot for a description; the desktop entry carries it as its Comment.
    app.setProperty("applicationDescription", QString::fromLatin1(kApplicationDescription));
    QGuiApplication::setDesktopFileName(QStringLiteral("vardentil"));
    QApplication::setWindowIcon(StateImages::applicationIcon());
}

std::string errorBoxText(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

}  // namespace vardentil
