// A short message in the status bar, shown in place of its panels for a few seconds.
#pragma once

#include <QLabel>
#include <QList>
#include <QTimer>

#include <chrono>
#include <functional>

class QStatusBar;

namespace ruvo {

class StatusNotice : public QLabel {
    Q_OBJECT

public:
    // Sits in `bar` beside `panels`, hidden until there is something to say.
    StatusNotice(QStatusBar *bar, QList<QWidget *> panels);

    // Shows `text` for `shownFor`, or until the next message when
    // it is zero; a click on it then runs `onClick`, where there is one.
    // A text longer than the bar has room for ends in "…", the whole of it in
    // the tooltip; a clickable notice keeps the tooltip set for it just
    // before, which says what a click does.
    void showMessage(const QString &text, std::chrono::milliseconds shownFor, std::function<void()> onClick = {});
    // Gives the status bar back to its panels.
    void clearMessage();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect textRoom() const;
    // The tooltip of a notice that is not clickable: the whole text when it is cut, else none.
    void explainCut();

    QList<QWidget *> panels_;
    QTimer timer_;
    std::function<void()> onClick_;
};

} // namespace ruvo
