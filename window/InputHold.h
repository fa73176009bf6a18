// The window's input while the session is busy: clicks start nothing, menu shortcuts wait, Esc ends a replay.
#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace ruvo {

class InputHold : public QObject {
public:
    // `escape`: what Esc does meanwhile.
    explicit InputHold(std::function<void()> escape, QObject *parent = nullptr);

    // From begin to end the window paints and takes its timers, but user
    // input is dropped, so that a click starts nothing, then or afterwards;
    // menu shortcuts are carried out after end, in order.
    void begin();
    void end();
    bool holding() const { return holding_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> escape_;
    bool holding_ = false;
    std::vector<QPointer<QAction>> heldShortcuts_;
};

} // namespace ruvo
