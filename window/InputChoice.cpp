// What Ruvo records, an input of the sound server or one program's sound: the dialog that chooses it, and the notices
// when the chosen input is missing or the chosen program plays nothing.
#include "InputChoice.h"

#include "Bass.h"
#include "Session.h"
#include "StatusNotice.h"

#include <QInputDialog>

#include <algorithm>
#include <chrono>
#include <utility>

namespace ruvo {

namespace {
const QString DefaultText = QStringLiteral("Default");
const QString MonitorPrefix = QStringLiteral("Monitor of ");
constexpr std::chrono::seconds NoticeShownFor{8};

// Each program once, with what it plays: that of its first stream that plays, else of its first (what capture
// records first).
std::vector<MixerProgram> eachProgram(const std::vector<MixerProgram> &streams)
{
    std::vector<MixerProgram> programs;
    for (const MixerProgram &stream : streams) {
        const auto known = std::ranges::find(programs, stream.name, &MixerProgram::name);
        if (known == programs.end())
            programs.push_back(stream);
        else if (!known->playing && stream.playing)
            *known = stream;
    }
    return programs;
}
} // namespace

InputChoice::InputChoice(Session &session, Requester request, StatusNotice *notice, QObject *parent)
    : QObject(parent), session_(session), request_(std::move(request)), notice_(notice),
      subscription_(Mixer::onInputsChanged([this](const MixerInputs &inputs) {
          // On the mixer's thread: the rest is the window's. Each list is whole, so the newest is all it needs.
          {
              const std::lock_guard lock(mailboxLock_);
              mailbox_ = inputs;
          }
          QMetaObject::invokeMethod(this, "takeInputs", Qt::QueuedConnection);
      }))
{
    connect(&session_, &Session::stateChanged, this, &InputChoice::watchCapture);
}

void InputChoice::takeInputs()
{
    std::optional<MixerInputs> inputs;
    {
        const std::lock_guard lock(mailboxLock_);
        inputs.swap(mailbox_);
    }
    if (inputs)
        inputsChanged(std::move(*inputs));
}

QString InputChoice::source() const
{
    return session_.settings().input;
}

QString InputChoice::program() const
{
    return session_.settings().program;
}

void InputChoice::setSource(const QString &source)
{
    told_ = false;
    request_(ask::SetInput{source});
}

void InputChoice::setProgram(const QString &program)
{
    told_ = false;
    request_(ask::SetProgram{program});
}

InputChoice::Choice InputChoice::chosen() const
{
    return {source(), program()};
}

InputChoice::Offer InputChoice::offerOf(const MixerInputs &inputs)
{
    Offer offer{{DefaultText}, {Choice{}}};
    for (const MixerSource &source : inputs.sources) {
        const QString description = QString::fromStdString(source.description);
        // Servers call a monitor "Monitor of" its output already; one that does not is marked here.
        offer.texts.append(!source.monitor || description.startsWith(MonitorPrefix, Qt::CaseInsensitive)
                               ? description
                               : MonitorPrefix + description);
        offer.choices.push_back({QString::fromStdString(source.name), {}});
    }
    for (const MixerProgram &program : eachProgram(inputs.programs)) {
        const QString name = QString::fromStdString(program.name);
        offer.texts.append(program.media.empty() ? name : name + QStringLiteral(" — ") + QString::fromStdString(program.media));
        offer.choices.push_back({{}, name});
    }
    // Two entries alike (the same model twice) are told apart by their names: the answer is a text.
    const QStringList plain = offer.texts;
    for (qsizetype i = 1; i < offer.texts.size(); ++i) {
        const Choice &choice = offer.choices[std::size_t(i)];
        if (plain.count(plain[i]) > 1)
            offer.texts[i] += QStringLiteral(" (%1)").arg(choice.program.isEmpty() ? choice.source : choice.program);
    }
    return offer;
}

QStringList InputChoice::itemTexts(const MixerInputs &inputs)
{
    return offerOf(inputs).texts;
}

InputChoice::Offer InputChoice::offer() const
{
    Offer offer = offerOf(inputs_);
    // Unplugged, or not playing, for now: still the choice, until another is made.
    if (std::ranges::find(offer.choices, chosen()) == offer.choices.end()) {
        offer.texts.append(program().isEmpty() ? source() + QStringLiteral(" (missing)")
                                               : program() + QStringLiteral(" (not playing)"));
        offer.choices.push_back(chosen());
    }
    return offer;
}

void InputChoice::showOffer(QInputDialog &dialog, const Choice &highlighted)
{
    offered_ = offer();
    const auto at = std::ranges::find(offered_.choices, highlighted);
    dialog.setComboBoxItems(offered_.texts);
    dialog.setTextValue(offered_.texts[at == offered_.choices.end() ? 0 : at - offered_.choices.begin()]);
}

InputChoice::Choice InputChoice::highlighted() const
{
    const qsizetype at = offered_.texts.indexOf(dialog_->textValue());
    return at < 0 ? Choice{} : offered_.choices[std::size_t(at)];
}

void InputChoice::choose(QWidget *parent)
{
    const QPointer<QInputDialog> dialog = new QInputDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Input"));
    dialog->setLabelText(QStringLiteral("Record from:"));
    dialog->setComboBoxEditable(false);
    showOffer(*dialog, chosen());
    dialog_ = dialog;
    const QPointer<InputChoice> self(this);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // Closed meanwhile (the session ending closes every window): nothing to record any more.
    if (!self || !dialog)
        return;
    const bool answered = offered_.texts.contains(dialog->textValue());
    const Choice choice = highlighted();
    delete dialog;
    if (!accepted || !answered)
        return;
    if (choice.program.isEmpty())
        setSource(choice.source);
    else
        setProgram(choice.program);
}

bool InputChoice::standingIn() const
{
    if (source().isEmpty())
        return false;
    if (BASS_RecordGetDevice() == 0)
        return true;
    // Gone by the server's word, while capture has yet to notice.
    const auto &sources = inputs_.sources;
    return !sources.empty() && std::ranges::find(sources, source().toStdString(), &MixerSource::name) == sources.end()
           && BASS_RecordGetSource() != DWORD(-1);
}

bool InputChoice::waitingForProgram() const
{
    if (program().isEmpty() || session_.state() != State::Recording)
        return false;
    // The server's word once it has listed what plays: capture follows it within moments, and a word on each
    // moment between (a recording's start) would only flicker.
    if (!inputs_.sources.empty())
        return std::ranges::find(inputs_.programs, program().toStdString(), &MixerProgram::name) == inputs_.programs.end();
    return BASS_RecordGetDevice() == BASS_RECORD_SILENCE;
}

void InputChoice::watchCapture()
{
    const bool standingIn = this->standingIn();
    if (standingIn && !told_)
        notice_->showMessage(QStringLiteral("The chosen input is missing: recording from the default input"),
                             NoticeShownFor);
    told_ = standingIn;
    // Said for as long as it lasts, and taken back as capture follows the program again.
    const QString waiting =
        waitingForProgram() ? QStringLiteral("Waiting for %1: recording silence").arg(program()) : QString();
    if (waiting == waitingTold_)
        return;
    if (!waitingTold_.isEmpty() && notice_->text() == waitingTold_)
        notice_->clearMessage(); // unless another message has taken its place
    if (!waiting.isEmpty())
        notice_->showMessage(waiting, std::chrono::milliseconds(0));
    waitingTold_ = waiting;
}

void InputChoice::inputsChanged(MixerInputs inputs)
{
    // Empty: the server is away (or has no input at all); capture's own word decides meanwhile.
    std::ranges::stable_partition(inputs.sources, [](const MixerSource &source) { return !source.monitor; });
    inputs_ = std::move(inputs);
    if (dialog_)
        showOffer(*dialog_, highlighted());
    watchCapture();
}

} // namespace ruvo
