// Program start: the command line, the one Ruvo per session, the main window and the About box, then the message loop.
#include "About.h"
#include "CommandLine.h"
#include "Config.h"
#include "Main.h"
#include "QuitSignals.h"
#include "RemoteControl.h"
#include "SaveJobs.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>

#include <unistd.h>

namespace {

void nameApplication()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(ruvo::config::name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ruvo::config::version));
}

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    // Only the user's own session bus: where the login session says, or its
    // standard place; never a bus started for us (the bus library would run a program).
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QByteArray runtimeDir = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                                          ? "/run/user/" + QByteArray::number(::getuid())
                                          : qgetenv("XDG_RUNTIME_DIR");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtimeDir + "/bus");
    }

    // The line is read before the application object exists, so that commands
    // for a running Ruvo, help and errors need no display.
    ruvo::CommandLine commandLine;
    const auto request = commandLine.parse(argumentsOf(argc, argv));
    if (!request || !request->mayStart()) {
        QCoreApplication app(argc, argv);
        nameApplication();
        return request ? ruvo::sendToRunning(*request) : commandLine.answer();
    }

    // While recording the window repaints a few pixels 30 times a second. On
    // X11, through shared memory each repaint waits for the server's reply,
    // waking two threads; through the socket it does not wait.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");

    // The resources live in a static library: pull them in.
    Q_INIT_RESOURCE(ruvo);
    QApplication app(argc, argv);
    nameApplication();
    QApplication::setApplicationDisplayName(QStringLiteral("Ruvo"));
    QApplication::setDesktopFileName(QString::fromLatin1(ruvo::config::appId));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ruvo.svg")));

    // One Ruvo per session: when one runs, it takes the command (or comes to the front).
    // The name is taken before the window exists, so that a second start finds
    // this Ruvo at once; commands that come while the window starts wait for it.
    ruvo::RemoteControl remote;
    if (remote.publish() == ruvo::RemoteControl::Presence::AnotherRuns)
        return ruvo::sendToRunning(*request);

    MainForm = new TMainForm; // closing it deletes it
    AboutForm = new TAboutForm(MainForm); // goes with the main window
    MainForm->ConnectRemote(remote);
    // A logout, a service manager's stop, Ctrl+C or a closed terminal end Ruvo as File → Exit does.
    ruvo::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &ruvo::QuitSignals::received, MainForm, &TMainForm::CloseNow);
    // Ruvo ends with its window, not with the last window shown: hidden in the tray, a box closing leaves it be.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(MainForm, &QObject::destroyed, &app, &QCoreApplication::quit);
    // Started in the background (at login), it waits in the tray; without one to come back from, it shows.
    if (request->ask != ruvo::CommandLineRequest::Ask::Background || !QSystemTrayIcon::isSystemTrayAvailable())
        MainForm->show();
    if (request->ask == ruvo::CommandLineRequest::Ask::Toggle || request->ask == ruvo::CommandLineRequest::Ask::Record)
        remote.submit(ruvo::Command::Record);
    const int result = QApplication::exec();
    delete AboutForm; // unless it went with the main window
    // The window has gone, its settings written: a Ruvo started from now on is
    // the new one, while the saves under way finish and their callers are told.
    remote.withdraw();
    ruvo::SaveJobs::finishSaves();
    return result;
}
