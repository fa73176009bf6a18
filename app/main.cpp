// Program start: the application, the main window and the About box, then the message loop.
#include "About.h"
#include "Config.h"
#include "Main.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    // The resources live in a static library: pull them in.
    Q_INIT_RESOURCE(ruvo);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ruvo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ruvo"));
    QApplication::setApplicationVersion(QString::fromLatin1(ruvo::config::version));
    QApplication::setDesktopFileName(QString::fromLatin1(ruvo::config::appId));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ruvo.svg")));

    MainForm = new TMainForm; // closing it deletes it
    AboutForm = new TAboutForm(MainForm); // goes with the main window
    MainForm->show();
    const int result = QApplication::exec();
    delete AboutForm; // unless it went with the main window
    return result;
}
