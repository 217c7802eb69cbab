#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include <QApplication>
#include <QMessageBox>

#include "application.h"
#include "form1.h"
#include "platform/native_platform.h"

int main(int argc, char* argv[]) {
    // Answered before the window system is loaded, so that they work without a display too.
    if (vardentil::asksForHelpOrVersion(argc, argv)) vardentil::answerHelpOrVersion(argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "");  // file times are written in the user's date and time formats
    vardentil::configureApplication(app);
    const QString folder = vardentil::startFolderArgument(QApplication::arguments());
    vardentil::raiseOpenFileLimit();
    try {
        const std::unique_ptr<vardentil::Platform> platform = vardentil::makeNativePlatform();
        vardentil::TForm1 Form1(*platform);
        if (!folder.isEmpty()) Form1.openFolder(folder);
        Form1.show();
        const int code = QApplication::exec();
        // The window has closed, its settings saved, and only once no listing or removal ran.
        // What may still run only reads (who holds the lock files, the shared folders, a check):
        // the program ends now instead of waiting for it.
        std::fflush(nullptr);
        std::_Exit(code);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QString::fromLatin1(vardentil::kApplicationName),
                              QString::fromStdString(vardentil::errorBoxText(e.what())));
        return 1;
    }
}
