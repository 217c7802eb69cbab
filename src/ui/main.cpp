#include <clocale>
#include <exception>

#include <QApplication>
#include <QMessageBox>

#include "application.h"
#include "form1.h"
#include "platform/posix_platform.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "");  // file times are written in the user's date and time formats
    vardentil::configureApplication(app);
    try {
        vardentil::PosixPlatform platform;
        vardentil::TForm1 Form1(platform);
        Form1.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QString::fromLatin1(vardentil::kApplicationTitle),
                              QString::fromStdString(vardentil::errorBoxText(e.what())));
        return 1;
    }
}
