// What the window tests share: a window on a settings file of its own, and a poller that acts from inside modal loops.
#pragma once

#include "Main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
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

// Hands every modal window that is showing to `answer`.
inline Poller answerDialogs(std::function<void(QWidget *)> answer)
{
    return Poller([answer = std::move(answer)] {
        if (QWidget *dialog = QApplication::activeModalWidget(); dialog && dialog->isVisible())
            answer(dialog);
    });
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
