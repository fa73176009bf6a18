// Which sound-server input Ruvo records: the choice, the dialog that makes it, how Ruvo.ini keeps it, and the
// notice when the chosen input is missing.
#pragma once

#include "IniFile.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace ruvo {

struct MixerSource;
class StatusNotice;

class InputChoice : public QObject {
    Q_OBJECT

public:
    // Says through `notice` when the default input stands in for the chosen one.
    InputChoice(StatusNotice *notice, QObject *parent);

    // The chosen input's server name; empty: the server's default input.
    QString source() const { return source_; }
    // Chooses `source` (empty: the default) and records from it, at once when recording.
    void setSource(const QString &source);

    // Asks which input to record, from the server's inputs; a choice made takes effect at once.
    void choose(QWidget *parent);
    // Tells, once each time, that capture records from the default input in place of the chosen one.
    void watchCapture();

    void read(const IniFile &ini, QStringView section);
    // Kept only when an input is chosen, so that a file of defaults holds no line of it.
    void write(IniFile &ini, QStringView section) const;

    // What the dialog lists for `sources`, after "Default": the inputs, then the outputs' monitors, marked as such.
    static QStringList itemTexts(const std::vector<MixerSource> &sources);

private:
    StatusNotice *notice_;
    QString source_;
    bool told_ = false; // the notice about the stand-in was shown
};

} // namespace ruvo
