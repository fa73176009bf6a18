// What Ruvo records, an input of the sound server or one program's sound: the dialog that chooses it, and the notices
// when the chosen input is missing or the chosen program plays nothing.
#pragma once

#include "Mixer.h"

#include "Command.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

class QInputDialog;
class QWidget;

namespace ruvo {

class Session;
class StatusNotice;

class InputChoice : public QObject {
    Q_OBJECT

public:
    // Says through `notice` when the default input stands in for the chosen one, or silence for the chosen program.
    // Follows the server's inputs and programs as they come and go, from the start.
    InputChoice(Session &session, Requester request, StatusNotice *notice, QObject *parent);

    // The chosen input's server name; empty: the server's default input, or a program.
    QString source() const;
    // The program whose sound is chosen, by its name; empty: an input.
    QString program() const;
    // Chooses `source` (empty: the default) and records from it, at once when recording.
    void setSource(const QString &source);
    // Chooses `program`'s sound and records it, at once when recording.
    void setProgram(const QString &program);

    // Asks what to record, from the server's inputs and the programs playing sound, which the dialog follows as
    // they come and go; a choice made takes effect at once.
    void choose(QWidget *parent);
    // Tells, once each time, that capture records from the default input in place of the chosen one; and for as
    // long as it lasts, that it records silence while the chosen program plays nothing. Also called by itself as
    // soon as the server says the chosen input or program is gone, and as the recording starts or stops.
    void watchCapture();

    // What the dialog lists for `inputs`, after "Default": the inputs, then the outputs' monitors, marked as such,
    // then each program playing sound, once, with what it plays.
    static QStringList itemTexts(const MixerInputs &inputs);

private:
    // What can be chosen: an input by its server name (empty: the default), or a program by its name.
    struct Choice {
        QString source;
        QString program;

        friend bool operator==(const Choice &, const Choice &) = default;
    };
    // What the dialog offers: the texts, and the choice each stands for.
    struct Offer {
        QStringList texts;
        std::vector<Choice> choices;
    };
    static Offer offerOf(const MixerInputs &inputs);
    Choice chosen() const;
    Offer offer() const;
    // Offers what is known now in `dialog`, `highlighted` highlighted where it is still there.
    void showOffer(QInputDialog &dialog, const Choice &highlighted);
    // The choice the dialog shows as highlighted.
    Choice highlighted() const;
    // On the window's thread: the server's inputs and programs as they are now.
    void inputsChanged(MixerInputs inputs);
    // On the window's thread: the newest inputs the mixer's thread has left in the mailbox, if any.
    Q_INVOKABLE void takeInputs();
    // Whether capture records, or is about to record, from the default input in place of the chosen one.
    bool standingIn() const;
    // Whether the recording records silence, or is about to, for want of the chosen program's sound.
    bool waitingForProgram() const;

    Session &session_;
    Requester request_;
    StatusNotice *notice_;
    bool told_ = false; // the notice about the stand-in was shown
    QString waitingTold_; // the notice about the silence shown now; empty: none
    MixerInputs inputs_; // the server's inputs, monitors last, and programs; empty while none is known
    QPointer<QInputDialog> dialog_;    // while choose() asks
    Offer offered_;                    // what it offers
    // Handed over from the mixer's thread under a lock of the program's own, so that the hand-over is one the
    // thread checker sees as well as the event queue.
    std::mutex mailboxLock_;
    std::optional<MixerInputs> mailbox_;
    Mixer::Subscription subscription_; // last: ended first, before what its callback reaches goes
};

} // namespace ruvo
