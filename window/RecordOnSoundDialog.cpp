// Options → Record on sound…: whether a file starts on each sound, and what starts and ends it.
#include "RecordOnSoundDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace ruvo {

namespace {
// Builds a box limited to least..most, which must not be reversed, since std::clamp needs ordered
// bounds. The range is set before the value because a new QSpinBox stops at 99. The box has no
// parent until a layout adopts it.
QSpinBox *spinBox(int least, int most, int value, const QString &suffix)
{
    auto *box = new QSpinBox;
    box->setRange(least, most);
    box->setValue(std::clamp(value, least, most));
    box->setSuffix(suffix);
    return box;
}
} // namespace

// Fills the controls from the arguments and writes nothing back: the caller reads on() and
// options() afterwards. A stored value outside its range is pulled in, so 30 seconds before the
// sound with a ring of 20 shows, and returns, 20.
RecordOnSoundDialog::RecordOnSoundDialog(bool on, const SoundFileOptions &options, int ringLength, QWidget *parent)
    : QDialog(parent), on_(new QCheckBox(QStringLiteral("&Record a file for each sound"))),
      threshold_(spinBox(SoundFileOptions::MinThreshold, 0, options.threshold, QStringLiteral(" dBFS"))),
      before_(spinBox(0, ringLength, options.before, QStringLiteral(" s"))),
      hang_(spinBox(1, SoundFileOptions::MaxHang, options.hang, QStringLiteral(" s")))
{
    setWindowTitle(QStringLiteral("Record on sound"));
    on_->setChecked(on);
    auto *about = new QLabel(QStringLiteral(
        "While Ruvo records, each time the input rises above the threshold a file starts, with the seconds before "
        "the sound, in the format and folder of File → Save. It ends once the input has stayed below the threshold "
        "for the hang time."));
    about->setWordWrap(true);
    auto *form = new QFormLayout;
    // The form makes each field its label's buddy, so Alt+T moves to the threshold.
    form->addRow(QStringLiteral("&Threshold:"), threshold_);
    form->addRow(QStringLiteral("Seconds &before the sound:"), before_);
    form->addRow(QStringLiteral("&Hang time:"), hang_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Laying out the column gives the widgets, form fields included, to the dialog, which deletes
    // them with itself.
    auto *column = new QVBoxLayout(this);
    column->addWidget(about);
    column->addWidget(on_);
    column->addLayout(form);
    column->addWidget(buttons);
    setMinimumWidth(360);
}

// Gives the tick as it stands, after Cancel too, so the dialog's result decides whether it counts.
bool RecordOnSoundDialog::on() const
{
    return on_->isChecked();
}

SoundFileOptions RecordOnSoundDialog::options() const
{
    return {.threshold = threshold_->value(), .before = before_->value(), .hang = hang_->value()};
}

} // namespace ruvo
