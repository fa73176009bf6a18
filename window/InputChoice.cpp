// Which sound-server input Ruvo records: the dialog that chooses it, and the notice when the chosen input is missing.
#include "InputChoice.h"

#include "Mixer.h"
#include "Session.h"
#include "StatusNotice.h"

#include <QInputDialog>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace ruvo {

namespace {
const QString DefaultText = QStringLiteral("Default");
const QString MonitorPrefix = QStringLiteral("Monitor of ");
constexpr std::chrono::seconds NoticeShownFor{8};

} // namespace

InputChoice::InputChoice(Session &session, StatusNotice *notice, QObject *parent)
    : QObject(parent), session_(session), notice_(notice)
{
    connect(&session, &Session::inputChecked, this, &InputChoice::watchCapture);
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

void InputChoice::choose(QWidget *parent)
{
    const QPointer<QWidget> window(parent);
    session_.listSources(this, [this, window](std::vector<MixerSource> sources) {
        if (window)
            ask(window, std::move(sources));
    });
}

void InputChoice::ask(QWidget *parent, std::vector<MixerSource> sources)
{
    // Monitors last.
    std::ranges::stable_partition(sources, [](const MixerSource &source) { return !source.monitor; });
    const QString chosenSource = source();
    QStringList texts = itemTexts(sources);
    const auto chosen = std::ranges::find(sources, chosenSource.toStdString(), &MixerSource::name);
    int current = chosen == sources.end() ? 0 : int(chosen - sources.begin()) + 1;
    if (!chosenSource.isEmpty() && chosen == sources.end()) {
        // Unplugged for now: still the choice, until another is made.
        sources.push_back({chosenSource.toStdString(), {}, false});
        texts.append(chosenSource + QStringLiteral(" (missing)"));
        current = int(texts.size()) - 1;
    }
    bool accepted = false;
    const QPointer<InputChoice> self(this);
    const QString item = QInputDialog::getItem(parent, QStringLiteral("Input"), QStringLiteral("Record from:"), texts,
                                               current, false, &accepted);
    // Closed meanwhile (the session ending closes every window): nothing to record any more.
    if (!self || !accepted)
        return;
    const qsizetype index = texts.indexOf(item);
    if (index > 0)
        setSource(QString::fromStdString(sources[std::size_t(index - 1)].name));
    else if (index == 0)
        setSource({});
}

void InputChoice::watchCapture(bool standingIn)
{
    if (standingIn && !told_)
        notice_->showMessage(QStringLiteral("The chosen input is missing: recording from the default input"),
                             NoticeShownFor);
    told_ = standingIn;
}

} // namespace ruvo
