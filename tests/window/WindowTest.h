// What the window tests share: a window on a settings file of its own, and a poller that acts from inside modal loops.
#pragma once

#include "Main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QAbstractButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace ruvo::test {

// Runs `step` every few milliseconds while it lives, from whatever event loop
// is running: the window's own, a modal dialog's, or a replay's.
class Poller {
public:
    explicit Poller(std::function<void()> step)
    {
        QObject::connect(&timer_, &QTimer::timeout, std::move(step));
        timer_.start(10);
    }

private:
    QTimer timer_;
};

// Under a Wayland compositor, where a program neither places its window nor keeps it on top.
inline bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Hands every modal window that is showing to `answer`.
inline Poller answerDialogs(std::function<void(QWidget *)> answer)
{
    return Poller([answer = std::move(answer)] {
        if (QWidget *dialog = QApplication::activeModalWidget(); dialog && dialog->isVisible())
            answer(dialog);
    });
}

// Waits until the session has carried out what it was asked: a start
// answered by the sound server, a replay heard to its end and its line
// unmuted. The event loop runs meanwhile, so pollers act inside the replay.
// Closed meanwhile (a close held behind the replay), the window counts as settled.
inline void settle(TMainForm *form, int timeoutMs = 60000)
{
    const QPointer<TMainForm> window(form);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window || !window->Session->busy(); }, timeoutMs))
        << "the session was still busy after " << timeoutMs << " ms";
}

// Clicks `button` and waits for the session to carry the click out.
inline void clickAndSettle(TMainForm *form, QAbstractButton *button)
{
    button->click();
    settle(form);
}

// A shown main window whose settings file lies in a temporary directory.
class WindowTest : public testing::Test {
protected:
    QString settingsPath() const { return dir_.filePath(QStringLiteral("Ruvo.ini")); }

    void writeSettings(const QByteArray &bytes) const
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray settingsBytes() const
    {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TMainForm *open()
    {
        form_ = new TMainForm(settingsPath());
        form_->show();
        settle(form_); // a recording started at once (Keep recording) is under way
        return form_;
    }

    // Closes the window as the title bar does; the window deletes itself, and
    // the saves it leaves running finish, as at the program's end.
    void close()
    {
        form_->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form_.isNull());
        SaveJobs::finishSaves();
    }

    void TearDown() override { delete form_; }

    QTemporaryDir dir_;
    QPointer<TMainForm> form_;
};

} // namespace ruvo::test
