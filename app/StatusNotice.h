// A short message in the status bar, shown in place of its panels for a few seconds.
#pragma once

#include <QLabel>
#include <QList>
#include <QTimer>

#include <chrono>
#include <functional>

class QStatusBar;

class StatusNotice : public QLabel {
    Q_OBJECT

public:
    // Sits in `bar` beside `panels`, hidden until there is something to say.
    StatusNotice(QStatusBar *bar, QList<QWidget *> panels);

    // Shows `text` for `shownFor`, or until the next message when
    // it is zero; a click on it then runs `onClick`, where there is one.
    void showMessage(const QString &text, std::chrono::milliseconds shownFor, std::function<void()> onClick = {});
    // Gives the status bar back to its panels.
    void clearMessage();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<QWidget *> panels_;
    QTimer timer_;
    std::function<void()> onClick_;
};
