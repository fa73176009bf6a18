// Which sound-server input Ruvo records: the choice, the dialog that makes it, how Ruvo.ini keeps it, and the
// notice when the chosen input is missing.
#include "InputChoice.h"

#include "Bass.h"
#include "Mixer.h"
#include "StatusNotice.h"
#include "WhilePainting.h"

#include <QInputDialog>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace ruvo {

namespace {
const QString InputKey = QStringLiteral("Input");
const QString DefaultText = QStringLiteral("Default");
const QString MonitorPrefix = QStringLiteral("Monitor of ");
constexpr std::chrono::seconds NoticeShownFor{8};

// The server's inputs, monitors last; none when no server answers.
std::vector<MixerSource> listSources()
{
    std::vector<MixerSource> sources;
    runWhilePainting([&] {
        Mixer mixer;
        if (mixer.open() == Mixer::OpenResult::Opened)
            sources = mixer.sources();
    });
    std::ranges::stable_partition(sources, [](const MixerSource &source) { return !source.monitor; });
    return sources;
}
} // namespace

InputChoice::InputChoice(StatusNotice *notice, QObject *parent) : QObject(parent), notice_(notice) {}

void InputChoice::setSource(const QString &source)
{
    source_ = source;
    told_ = false;
    BASS_RecordInitSource(source_.toUtf8().constData());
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
    std::vector<MixerSource> sources = listSources();
    QStringList texts = itemTexts(sources);
    const auto chosen = std::ranges::find(sources, source_.toStdString(), &MixerSource::name);
    int current = chosen == sources.end() ? 0 : int(chosen - sources.begin()) + 1;
    if (!source_.isEmpty() && chosen == sources.end()) {
        // Unplugged for now: still the choice, until another is made.
        sources.push_back({source_.toStdString(), {}, false});
        texts.append(source_ + QStringLiteral(" (missing)"));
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

void InputChoice::watchCapture()
{
    const bool standingIn = !source_.isEmpty() && BASS_RecordGetDevice() == 0;
    if (standingIn && !told_)
        notice_->showMessage(QStringLiteral("The chosen input is missing: recording from the default input"),
                             NoticeShownFor);
    told_ = standingIn;
}

void InputChoice::read(const IniFile &ini, QStringView section)
{
    setSource(ini.readString(section, InputKey, {}));
}

void InputChoice::write(IniFile &ini, QStringView section) const
{
    ini.writeUnlessDefault(section, InputKey, source_, QString());
}

} // namespace ruvo
