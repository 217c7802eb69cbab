#include "application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLocale>

#include "state_images.h"

namespace vardentil {

void configureApplication(QApplication& app) {
    QApplication::setApplicationName(kApplicationName);
    QApplication::setOrganizationName(QStringLiteral("Vardentil"));
    QApplication::setApplicationVersion(VARDENTIL_VERSION);
    // Qt has no slot for a description; the desktop entry carries it as its Comment.
    app.setProperty("applicationDescription", QString::fromLatin1(kApplicationDescription));
    QGuiApplication::setDesktopFileName(QStringLiteral("vardentil"));
    QApplication::setWindowIcon(StateImages::applicationIcon());
}

QString startFolderArgument(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kApplicationDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The folder to list (default: a drive)."),
                                 QStringLiteral("[DIR]"));
    parser.process(arguments);
    const QStringList positional = parser.positionalArguments();
    return positional.isEmpty() ? QString() : positional.first();
}

std::string localeGroupSeparator() {
    const QLocale locale;
    if (locale.numberOptions() & QLocale::OmitGroupSeparator) return {};
    return locale.groupSeparator().toStdString();
}

}  // namespace vardentil
