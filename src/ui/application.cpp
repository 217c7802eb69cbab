#include "application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLocale>

#include <string_view>

#include "mark_images.h"

namespace vardentil {

namespace {

// Name, organisation and version: what the help and the version print.
void nameApplication() {
    QCoreApplication::setApplicationName(kApplicationName);
    QCoreApplication::setOrganizationName(QStringLiteral("Vardentil"));
    QCoreApplication::setApplicationVersion(VARDENTIL_VERSION);
}

// The program's options and arguments: the help, the version, and DIR.
void describeCommandLine(QCommandLineParser& parser) {
    parser.setApplicationDescription(QString::fromLatin1(kApplicationDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The folder to list (default: a drive)."),
                                 QStringLiteral("[DIR]"));
}

}  // namespace

void configureApplication(QApplication& app) {
    nameApplication();
    // Qt has no slot for a description; the desktop entry carries it as its Comment.
    app.setProperty("applicationDescription", QString::fromLatin1(kApplicationDescription));
    QGuiApplication::setDesktopFileName(QStringLiteral("vardentil"));
    QApplication::setWindowIcon(MarkImages::applicationIcon());
}

QString startFolderArgument(const QStringList& arguments) {
    QCommandLineParser parser;
    describeCommandLine(parser);
    parser.process(arguments);
    const QStringList positional = parser.positionalArguments();
    return positional.isEmpty() ? QString() : positional.first();
}

bool asksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") break;  // what follows is DIR, whatever it looks like
        for (const std::string_view option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (argument == option) return true;
        }
    }
    return false;
}

void answerHelpOrVersion(int argc, char** argv) {
    QCommandLineParser parser;
    describeCommandLine(parser);
    const QStringList arguments = [&] {
        QStringList list;
        for (int i = 0; i < argc; ++i) list.append(QString::fromLocal8Bit(argv[i]));
        return list;
    }();
    parser.parse(arguments);
    if (parser.isSet(QStringLiteral("help-all"))) {
        // The window system's own options are known to a QGuiApplication alone; the "minimal"
        // platform, which needs no display, is enough to list them.
        qputenv("QT_QPA_PLATFORM", "minimal");
        const QGuiApplication app(argc, argv);
        nameApplication();
        parser.process(app);
    }
    const QCoreApplication app(argc, argv);
    nameApplication();
    // parse, not process: an option of the window system's (-platform NAME) is unknown here and
    // must not keep the help from being printed.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
    parser.showHelp(0);
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string localeGroupSeparator() {
    const QLocale locale;
    if (locale.numberOptions() & QLocale::OmitGroupSeparator) return {};
    return locale.groupSeparator().toStdString();
}

}  // namespace vardentil
