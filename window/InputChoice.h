// Which sound-server input Ruvo records: the dialog that chooses it, and the notice when the chosen input is missing.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;
class StatusNotice;

namespace ruvo {

class Session;
struct MixerSource;

class InputChoice : public QObject {
    Q_OBJECT

public:
    // Says through `notice` when the default input stands in for the chosen one.
    InputChoice(Session &session, StatusNotice *notice, QObject *parent);

    // The chosen input's server name; empty: the server's default input.
    QString source() const;
    // Chooses `source` (empty: the default) and records from it, at once when recording.
    void setSource(const QString &source);

    // Asks which input to record, from the server's inputs once they are
    // listed; a choice made takes effect at once.
    void choose(QWidget *parent);
    // Tells, once each time, that capture records from the default input in place of the chosen one.
    void watchCapture(bool standingIn);

    // What the dialog lists for `sources`, after "Default": the inputs, then the outputs' monitors, marked as such.
    static QStringList itemTexts(const std::vector<MixerSource> &sources);

private:
    void ask(QWidget *parent, std::vector<MixerSource> sources);

    Session &session_;
    StatusNotice *notice_;
    bool told_ = false; // the notice about the stand-in was shown
};

} // namespace ruvo
