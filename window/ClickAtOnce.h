// A button whose mnemonic (Alt+letter) clicks it at once.
#pragma once

#include <QObject>

class QAbstractButton;

namespace ruvo {

// Qt shows a mnemonic's click pressed for 100 ms before it clicks; Stop and
// Play again are to sound as soon as the key is pressed, so the click comes
// first. Lives as long as `button`.
class ClickAtOnce : public QObject {
public:
    explicit ClickAtOnce(QAbstractButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace ruvo
