// Options → Record on sound…: whether a file starts on each sound, and what starts and ends it.
#pragma once

#include "Settings.h"

#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace ruvo {

class RecordOnSoundDialog : public QDialog {
    Q_OBJECT

public:
    // Shows `on` and `options`; the seconds before a sound go up to `ringLength`, what the ring holds.
    RecordOnSoundDialog(bool on, const SoundFileOptions &options, int ringLength, QWidget *parent = nullptr);

    bool on() const;
    SoundFileOptions options() const;

private:
    QCheckBox *on_;
    QSpinBox *threshold_;
    QSpinBox *before_;
    QSpinBox *hang_;
};

} // namespace ruvo
