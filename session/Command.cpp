// The one table of what each phase of the session does with each request.
#include "Command.h"

#include <type_traits>

namespace ruvo {

namespace {
using enum Disposition;

// A row for each request: while waiting, while recording, while busy (a replay, or a wait for the server).
// A request without a row of its own does not compile.
template <class Ask>
constexpr Rule rule = [] {
    static_assert(!std::is_same_v<Ask, Ask>, "every request has its row in the table");
    return Rule{};
}();
template <> constexpr Rule rule<ask::Record> = {Run, Skip, Hold};
template <> constexpr Rule rule<ask::StopAndReplay> = {Refuse, Run, Hold, Refusal::NotRecording};
template <> constexpr Rule rule<ask::Replay> = {Run, Skip, Hold};
template <> constexpr Rule rule<ask::ReplayLast> = {Run, Run, Hold};
template <> constexpr Rule rule<ask::ReplayPhrase> = {Run, Run, Hold};
// A click on the waveform during a replay starts nothing afterwards, as a click on a button does not.
template <> constexpr Rule rule<ask::ReplayChosenPhrase> = {Run, Run, Refuse, Refusal::ReplayUnderWay};
template <> constexpr Rule rule<ask::ReplaySelection> = {Run, Run, Refuse, Refusal::ReplayUnderWay};
template <> constexpr Rule rule<ask::Select> = {Run, Run, Run};
template <> constexpr Rule rule<ask::Mark> = {Refuse, Run, Hold, Refusal::NotRecording};
template <> constexpr Rule rule<ask::StopReplay> = {Skip, Skip, Run};
template <> constexpr Rule rule<ask::StartFileRecording> = {Refuse, Run, Hold, Refusal::NotRecording};
template <> constexpr Rule rule<ask::EndFileRecording> = {Run, Run, Run};
// Options take effect at once in every phase; what the ring lends out keeps it from a length meanwhile.
template <> constexpr Rule rule<ask::RecordOnSound> = {Run, Run, Run};
template <> constexpr Rule rule<ask::SetLength> = {Run, Run, Run};
template <> constexpr Rule rule<ask::SetInput> = {Run, Run, Run};
template <> constexpr Rule rule<ask::SetProgram> = {Run, Run, Run};
template <> constexpr Rule rule<ask::SetLoop> = {Run, Run, Run};
template <> constexpr Rule rule<ask::SetKeepRecording> = {Run, Run, Run};
template <> constexpr Rule rule<ask::SetSpeed> = {Run, Run, Run};
template <> constexpr Rule rule<ask::SetMixerLine> = {Run, Run, Run};
} // namespace

Rule ruleOf(const Request &request)
{
    return std::visit([]<class Ask>(const Ask &) { return rule<Ask>; }, request);
}

QString refusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::NotRecording:
        return QStringLiteral("not recording");
    case Refusal::NothingRecorded:
        return QStringLiteral("nothing has been recorded yet");
    case Refusal::ReplayUnderWay:
        return QStringLiteral("a replay is under way");
    case Refusal::TooManyWaiting:
        return QStringLiteral("Ruvo is busy, and too many commands wait already");
    case Refusal::NoPhrase:
        return QStringLiteral("No phrase to replay");
    }
    return {};
}

} // namespace ruvo
