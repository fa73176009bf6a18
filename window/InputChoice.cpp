// Which sound-server input Ruvo records: the dialog that chooses it, and the notice when the chosen input is missing.
#include "InputChoice.h"

#include "Bass.h"
#include "Session.h"
#include "StatusNotice.h"

#include <QInputDialog>

#include <algorithm>
#include <chrono>

namespace ruvo {

namespace {
const QString DefaultText = QStringLiteral("Default");
const QString MonitorPrefix = QStringLiteral("Monitor of ");
constexpr std::chrono::seconds NoticeShownFor{8};
} // namespace

InputChoice::InputChoice(Session &session, StatusNotice *notice, QObject *parent)
    : QObject(parent), session_(session), notice_(notice),
      subscription_(Mixer::onSourcesChanged([this](const std::vector<MixerSource> &sources) {
          // On the mixer's thread: the rest is the window's.
          QMetaObject::invokeMethod(this, [this, sources] { sourcesChanged(sources); }, Qt::QueuedConnection);
      }))
{
}

QString InputChoice::source() const
{
    return session_.settings().input;
}

void InputChoice::setSource(const QString &source)
{
    told_ = false;
    session_.setInput(source);
}

QStringList InputChoice::itemTexts(const std::vector<MixerSource> &sources)
{
    QStringList texts{DefaultText};
    for (const MixerSource &source : sources) {
        const QString description = QString::fromStdString(source.description);
        // Servers call a monitor "Monitor of" its output already; one that does not is marked here.
        texts.append(!source.monitor || description.startsWith(MonitorPrefix, Qt::CaseInsensitive)
                         ? description
                         : MonitorPrefix + description);
    }
    // Two inputs alike (the same model twice) are told apart by their names: the answer is a text.
    const QStringList plain = texts;
    for (qsizetype i = 1; i < texts.size(); ++i)
        if (plain.count(plain[i]) > 1)
            texts[i] += QStringLiteral(" (%1)").arg(QString::fromStdString(sources[std::size_t(i - 1)].name));
    return texts;
}

InputChoice::Offer InputChoice::offer() const
{
    Offer offer{itemTexts(sources_), {QString()}};
    for (const MixerSource &source : sources_)
        offer.names.append(QString::fromStdString(source.name));
    if (!source().isEmpty() && !offer.names.contains(source())) {
        // Unplugged for now: still the choice, until another is made.
        offer.texts.append(source() + QStringLiteral(" (missing)"));
        offer.names.append(source());
    }
    return offer;
}

void InputChoice::showOffer(QInputDialog &dialog, const QString &highlighted)
{
    offered_ = offer();
    const qsizetype at = offered_.names.indexOf(highlighted);
    dialog.setComboBoxItems(offered_.texts);
    dialog.setTextValue(offered_.texts[at < 0 ? 0 : at]);
}

void InputChoice::choose(QWidget *parent)
{
    const QPointer<QInputDialog> dialog = new QInputDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Input"));
    dialog->setLabelText(QStringLiteral("Record from:"));
    dialog->setComboBoxEditable(false);
    showOffer(*dialog, source());
    dialog_ = dialog;
    const QPointer<InputChoice> self(this);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // Closed meanwhile (the session ending closes every window): nothing to record any more.
    if (!self || !dialog)
        return;
    const qsizetype index = offered_.texts.indexOf(dialog->textValue());
    delete dialog;
    if (accepted && index >= 0)
        setSource(offered_.names[index]);
}

bool InputChoice::standingIn() const
{
    if (source().isEmpty())
        return false;
    if (BASS_RecordGetDevice() == 0)
        return true;
    // Gone by the server's word, while capture has yet to notice.
    return !sources_.empty() && std::ranges::find(sources_, source().toStdString(), &MixerSource::name) == sources_.end()
           && BASS_RecordGetSource() != DWORD(-1);
}

void InputChoice::watchCapture()
{
    const bool standingIn = this->standingIn();
    if (standingIn && !told_)
        notice_->showMessage(QStringLiteral("The chosen input is missing: recording from the default input"),
                             NoticeShownFor);
    told_ = standingIn;
}

void InputChoice::sourcesChanged(std::vector<MixerSource> sources)
{
    // Empty: the server is away (or has no input at all); capture's own word decides meanwhile.
    std::ranges::stable_partition(sources, [](const MixerSource &source) { return !source.monitor; });
    sources_ = std::move(sources);
    if (dialog_)
        showOffer(*dialog_, offered_.names.value(offered_.texts.indexOf(dialog_->textValue())));
    watchCapture();
}

} // namespace ruvo
