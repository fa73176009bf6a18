// Which sound-server input Ruvo records: the dialog that chooses it, and the notice when the chosen input is missing.
#pragma once

#include "Mixer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class QInputDialog;
class QWidget;

namespace ruvo {

class Session;
class StatusNotice;

class InputChoice : public QObject {
    Q_OBJECT

public:
    // Says through `notice` when the default input stands in for the chosen one. Follows the server's inputs as
    // they come and go, from the start.
    InputChoice(Session &session, StatusNotice *notice, QObject *parent);

    // The chosen input's server name; empty: the server's default input.
    QString source() const;
    // Chooses `source` (empty: the default) and records from it, at once when recording.
    void setSource(const QString &source);

    // Asks which input to record, from the server's inputs, which the dialog follows as they come and go; a choice
    // made takes effect at once.
    void choose(QWidget *parent);
    // Tells, once each time, that capture records from the default input in place of the chosen one. Also called
    // by itself as soon as the server says the chosen input is gone.
    void watchCapture();

    // What the dialog lists for `sources`, after "Default": the inputs, then the outputs' monitors, marked as such.
    static QStringList itemTexts(const std::vector<MixerSource> &sources);

private:
    // What the dialog offers: the texts, and the input each stands for (empty: the default).
    struct Offer {
        QStringList texts;
        QStringList names;
    };
    Offer offer() const;
    // Offers the inputs known now in `dialog`, `highlighted` (a name) highlighted where it is still there.
    void showOffer(QInputDialog &dialog, const QString &highlighted);
    // On the window's thread: the server's inputs as they are now.
    void sourcesChanged(std::vector<MixerSource> sources);
    // Whether capture records, or is about to record, from the default input in place of the chosen one.
    bool standingIn() const;

    Session &session_;
    StatusNotice *notice_;
    bool told_ = false; // the notice about the stand-in was shown
    std::vector<MixerSource> sources_; // the server's inputs, monitors last; empty while none is known
    QPointer<QInputDialog> dialog_;    // while choose() asks
    Offer offered_;                    // what it offers
    Mixer::Subscription subscription_; // last: ended first, before what its callback reaches goes
};

} // namespace ruvo
