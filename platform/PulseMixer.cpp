// The mixer on a PulseAudio server (PipeWire's pulse server too): its sources are the lines, a source's mute is the switch.
#include "Mixer.h"
#include "PulseMixer.h"
#include "ServerWait.h"

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <initializer_list>
#include <map>
#include <utility>

namespace ruvo {

namespace {

using namespace mixer;

// Finds recording sources, playback streams and sinks, and changes their mutes and routes, by
// asking a PulseAudio server over one shared connection. The Mixer methods are synchronous: a
// request takes the loop's lock, starts an asynchronous operation and waits while its callback
// fills a local variable. A Mixer remembers the number of the connection it opened, so its
// requests fail once that connection is replaced, until it is opened again. Subscribers share the
// connection; it lists the inputs anew when events come and is remade by a timer after a loss.
bool containsNoCase(std::string_view text, std::string_view word)
{
    // Folds ASCII letters only, so the result does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return !std::ranges::search(text, word, {}, lower, lower).empty();
}

// An empty result is no error: the port says nothing of use, and pulseSourceLineType goes on to
// weaker evidence.
std::optional<std::uint32_t> typeOfPort(std::uint32_t portType)
{
    switch (portType) {
    case PA_DEVICE_PORT_TYPE_SPDIF:
    case PA_DEVICE_PORT_TYPE_HDMI:
        return SourceDigital;
    case PA_DEVICE_PORT_TYPE_LINE:
        return SourceLine;
    case PA_DEVICE_PORT_TYPE_MIC:
    case PA_DEVICE_PORT_TYPE_HEADSET:
        return SourceMicrophone;
    case PA_DEVICE_PORT_TYPE_HANDSET:
    case PA_DEVICE_PORT_TYPE_PHONE:
        return SourceTelephone;
    case PA_DEVICE_PORT_TYPE_AUX:
        return SourceAuxiliary;
    case PA_DEVICE_PORT_TYPE_ANALOG:
        return SourceAnalog;
    default: // unknown, or a kind no source line type names
        return std::nullopt;
    }
}

std::optional<std::uint32_t> typeOfFormFactor(std::string_view formFactor)
{
    if (formFactor == "microphone" || formFactor == "headset" || formFactor == "webcam")
        return SourceMicrophone;
    if (formFactor == "handset")
        return SourceTelephone;
    return std::nullopt;
}

std::optional<std::uint32_t> typeOfName(std::string_view name)
{
    // A name with both words counts as a line, since this test comes first: "Line/Mic In" gives
    // SourceLine.
    if (containsNoCase(name, "line"))
        return SourceLine;
    if (containsNoCase(name, "mic"))
        return SourceMicrophone;
    return std::nullopt;
}

// pa_proplist_gets returns null for a key that is not set, and a string_view must not be built
// from null. The view does not own its text, so what has to outlive the callback is copied into a
// string.
std::string_view textOrEmpty(const char *text)
{
    return text ? std::string_view(text) : std::string_view();
}

// As the server tells a stream's process.
const std::string &ownProcessId()
{
    static const std::string id = std::to_string(::getpid());
    return id;
}

MixerLine lineOf(const pa_source_info &info)
{
    const std::string_view description = textOrEmpty(info.description);
    MixerLine line{info.index, info.name, std::string(description.empty() ? info.name : description)};
    const std::string_view number = textOrEmpty(pa_proplist_gets(info.proplist, "alsa.card"));
    // "2" gives card 2, while "2x" stops before its end and leaves the card unset. Empty text
    // needs its own check, because there the start, where from_chars stops, is also the end.
    if (int card = 0; std::from_chars(number.data(), number.data() + number.size(), card).ptr
                      == number.data() + number.size() && !number.empty())
        line.card = card;
    return line;
}

// What ties a loopback's two streams together: the module that made both, or their node.link-group.
struct Tie {
    std::uint32_t module;
    std::string group;

    // An invalid module or an empty group is no evidence: two streams that both lack them are not
    // tied.
    bool ties(const Tie &other) const
    {
        return (module != PA_INVALID_INDEX && module == other.module) || (!group.empty() && group == other.group);
    }
};

// A client's streams all have the server's protocol module for their owner: only a module's own streams are tied by it.
template <class Info>
Tie tieOf(const Info &info)
{
    // Used for recording and for playback streams, whose info structures name these fields alike,
    // so that loopbacksOf can compare the two.
    return {info.client == PA_INVALID_INDEX ? info.owner_module : PA_INVALID_INDEX,
            std::string(textOrEmpty(pa_proplist_gets(info.proplist, "node.link-group")))};
}

// The process id is compared as text, the form it has in the property list. A stream without that
// property does not count as this program's.
bool ownStream(const pa_sink_input_info &info)
{
    return textOrEmpty(pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID)) == ownProcessId();
}

MixerSource sourceOf(const pa_source_info &info)
{
    MixerLine line = lineOf(info);
    // Only a monitor, a source that records what a sink plays, has a valid monitor_of_sink.
    return {std::move(line.name), std::move(line.description), info.monitor_of_sink != PA_INVALID_INDEX};
}

// A playback stream, unless this program plays it (a replay is no program to record).
std::optional<MixerProgram> programOf(const pa_sink_input_info &info)
{
    // A stream without an application name is left out; streamsOf could not find it again, as it
    // searches by that name.
    const std::string_view name = textOrEmpty(pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_NAME));
    if (name.empty() || ownStream(info))
        return std::nullopt;
    return MixerProgram{std::string(name), std::string(textOrEmpty(pa_proplist_gets(info.proplist, PA_PROP_MEDIA_NAME))),
                        info.corked == 0};
}

PulseSourceFacts factsOf(const pa_source_info &info)
{
    PulseSourceFacts facts;
    facts.monitor = info.monitor_of_sink != PA_INVALID_INDEX;
    // A source may have no active port; the port facts then stay as PulseSourceFacts sets them.
    if (info.active_port) {
        facts.portType = info.active_port->type;
        facts.portName = textOrEmpty(info.active_port->name);
    }
    facts.formFactor = textOrEmpty(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR));
    facts.name = textOrEmpty(info.name);
    facts.description = textOrEmpty(info.description);
    return facts;
}

} // namespace

// Weighs the evidence from the most to the least definite: the port's type, the device's form
// factor, then words in the names. A monitor gets no type whatever it is called, or "Monitor of
// Line Out" would pass for a line input.
std::optional<std::uint32_t> pulseSourceLineType(const PulseSourceFacts &source)
{
    if (source.monitor)
        return std::nullopt;
    if (const auto type = typeOfPort(source.portType))
        return type;
    if (const auto type = typeOfFormFactor(source.formFactor))
        return type;
    // The first text that matches decides: a port named "analog-input-mic" gives SourceMicrophone
    // even where the description says "Line In".
    for (const std::string_view text : {source.portName, source.name, source.description})
        if (const auto type = typeOfName(text))
            return type;
    return std::nullopt;
}

namespace {

using bass::ServerWait;

// The program's one connection to the server, on a main loop of its own:
// connected on first use, and again after the server went away, by the next
// open or, while anyone subscribes, by itself; subscribed to the server's
// source and playback stream events. Everything in it is guarded by the loop's lock.
class Connection {
public:
    // The first call starts the loop's thread but does not connect; connect or subscribe does
    // that.
    static Connection &instance()
    {
        static Connection connection;
        return connection;
    }

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Holds the loop's lock for a scope.
    class Lock {
    public:
        // The loop itself holds this lock while it dispatches, so the callbacks below use the
        // connection without a Lock of their own.
        explicit Lock(Connection &connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *loop_;
    };

    // With the lock held, from here on.

    // Connects unless connected, joining a connection under way; bounded.
    Mixer::OpenResult connect()
    {
        if (ready())
            return Mixer::OpenResult::Opened;
        if (!connecting())
            beginConnect();
        ServerWait::until(loop_, [this] { return !connecting(); }, ServerWait::limit());
        if (ready())
            return Mixer::OpenResult::Opened;
        // Still connecting here means that the time ran out. The half-made context is dropped so
        // that the next attempt starts afresh instead of joining one that hangs.
        if (connecting()) {
            ServerWait::noteUnresponsive();
            drop();
            return Mixer::OpenResult::CannotOpen;
        }
        // Only a refused connection counts as no device. Other failures, and a context that could
        // not be created, give CannotOpen.
        return context_ && pa_context_errno(context_) == PA_ERR_CONNECTIONREFUSED ? Mixer::OpenResult::NoDevice
                                                                                  : Mixer::OpenResult::CannotOpen;
    }

    // Connections made so far; the one standing is the last.
    unsigned count() const { return count_; }
    // Whether connection `number` stands.
    bool serves(unsigned number) const { return number == count_ && ready(); }
    // Null before the first attempt and after a drop; request checks serves first and so passes on
    // a context that is ready.
    pa_context *context() const { return context_; }

    // Waits for the server to finish `operation`, whose callback leaves the
    // answer; false when the server did not answer in time (the operation is
    // cancelled, so its callback never runs on data that is gone) or the
    // connection broke meanwhile.
    bool await(pa_operation *operation)
    {
        // True here means only that the connection stands. The request's callback never runs, so
        // the caller's result keeps its initial value.
        if (!operation) // refused at once: a request that makes no sense, or no connection any more
            return ready();
        // The query callbacks only store what they get; this one signals the loop when the
        // operation ends, to wake the waiting thread.
        pa_operation_set_state_callback(
            operation, [](pa_operation *, void *loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(loop), 0); },
            loop_);
        const bool answered = ServerWait::until(
            loop_, [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, ServerWait::limit());
        if (!answered) {
            pa_operation_cancel(operation);
            ServerWait::noteUnresponsive();
        }
        // Read before the reference is given up, which may free the operation. One cancelled by
        // the timeout or by a lost connection is not DONE.
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return done;
    }

    std::uint64_t subscribe(Mixer::InputsChanged changed)
    {
        // Ids start at 1, which leaves 0 to mean no subscription in Mixer::Subscription.
        const std::uint64_t id = ++lastSubscription_;
        subscribers_.emplace(id, std::move(changed));
        if (ready()) {
            // Without this, tell would hold back a list that has not changed. The older
            // subscribers hear it once more too.
            told_ = false; // the newcomer hears the lists as they stand
            listInputs();
        } else {
            // Nothing can be listed yet; onState does it once the connection is ready.
            keepConnected();
        }
        return id;
    }

    // Subscribers are called under the same lock, so one removed from another thread is not
    // running at that moment and is not called afterwards. An unknown id is ignored.
    void unsubscribe(std::uint64_t id) { subscribers_.erase(id); }

private:
    Connection() : loop_(pa_threaded_mainloop_new())
    {
        pa_threaded_mainloop_set_name(loop_, "ruvo-mixer");
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
        // Made without a time, the timer stays idle until retryLater sets one. The loop is not
        // running yet, so no lock is needed here.
        retryTimer_ = api->time_new(api, nullptr, &Connection::onRetry, this);
        pa_threaded_mainloop_start(loop_);
    }

    // The context and the timer belong to the loop, so they go before it is freed, and under the
    // lock because its thread still runs.
    ~Connection()
    {
        pa_threaded_mainloop_lock(loop_);
        subscribers_.clear();
        drop();
        pa_threaded_mainloop_get_api(loop_)->time_free(retryTimer_);
        // Released before the stop, which waits for the loop's thread to end; that thread may need
        // the lock to get there.
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    bool ready() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }
    // PA_CONTEXT_IS_GOOD holds from the start of connecting up to and including ready. A failed
    // context is thus neither ready nor connecting, although context_ is still set.
    bool connecting() const { return context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && !ready(); }

    // Starts connecting without waiting; onState carries it on. Never starts
    // a server of its own: no server means no mixer.
    void beginConnect()
    {
        drop();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Ruvo");
        if (!context_)
            return;
        // Counted even if the attempt fails. A Mixer opened on connection 3 is no longer served
        // once 4 begins, since the indices it handed out may mean other things, or nothing, on a
        // restarted server.
        ++count_;
        connectStarted_ = std::chrono::steady_clock::now();
        // The callbacks are set before the connect so that they see its first state change.
        pa_context_set_state_callback(context_, &Connection::onState, this);
        pa_context_set_subscribe_callback(context_, &Connection::onEvent, this);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr); // a failure shows in its state
    }

    void drop()
    {
        // The lists under way will not report their end after a disconnect. Left at 2, the counter
        // would make listInputs wait for them forever.
        listing_ = 0;
        listAgain_ = false;
        if (!context_)
            return;
        // The callbacks come off first, because disconnecting changes the state and would enter
        // onState, which tells the subscribers that the inputs are gone and sets the retry timer.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_); // cancels what is under way: no callback comes any more
        pa_context_unref(context_);
        context_ = nullptr;
    }

    // While anyone subscribes, a connection lost or not yet made is made
    // anew, tried every ServerWait::retry.
    void keepConnected()
    {
        if (subscribers_.empty() || ready())
            return;
        // An attempt under way is left alone until it has lasted ServerWait::limit and is then
        // replaced; otherwise a server that accepts but never answers would hold up the retries
        // for good.
        const bool stuck = connecting() && std::chrono::steady_clock::now() - connectStarted_ >= ServerWait::limit();
        if (stuck)
            ServerWait::noteUnresponsive();
        if (!connecting() || stuck)
            beginConnect();
        // Set even when an attempt has just begun, so that the timer also catches one that hangs.
        // Once the connection is ready, the next run returns at the top and the timer rests.
        retryLater();
    }

    void retryLater()
    {
        // The timer takes an absolute time of day, not a delay, and fires once. Restarting it
        // replaces the time set before, so at most one retry is pending.
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(std::chrono::microseconds(ServerWait::retry).count()));
        pa_threaded_mainloop_get_api(loop_)->time_restart(retryTimer_, &when);
    }

    static void onRetry(pa_mainloop_api *, pa_time_event *, const timeval *, void *data)
    {
        static_cast<Connection *>(data)->keepConnected();
    }

    static void onState(pa_context *context, void *data)
    {
        auto *self = static_cast<Connection *>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // Subscribing comes before listing: a change between the two then raises an event
            // instead of going unnoticed. Nobody waits for the operation, so its reference is
            // dropped at once.
            if (pa_operation *op = pa_context_subscribe(
                    context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT), nullptr, nullptr))
                pa_operation_unref(op);
            self->listInputs();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            // The lists under way died with the connection and will not count themselves down.
            self->listing_ = 0;
            self->tell({}); // gone: no inputs
            // Left to the timer: connecting here would release the context whose callback is
            // running, and would hammer a server that is down.
            if (!self->subscribers_.empty())
                self->retryLater();
            break;
        default:
            break;
        }
        // Wakes the threads waiting on the loop, so that they look at the state again.
        pa_threaded_mainloop_signal(self->loop_, 0);
    }

    // The event's kind and index are not used, since each change leads to a whole new listing. Ten
    // events during one listing cost just one more.
    static void onEvent(pa_context *, pa_subscription_event_type_t, std::uint32_t, void *data)
    {
        static_cast<Connection *>(data)->listInputs();
    }

    // Asks for the inputs and the programs' streams for the subscribers; one
    // listing at a time, and one more after it when events came meanwhile.
    void listInputs()
    {
        if (subscribers_.empty())
            return;
        if (listing_ > 0) {
            listAgain_ = true;
            return;
        }
        listed_ = {};
        failed_ = false;
        for (pa_operation *op : {pa_context_get_source_info_list(context_, &Connection::onSource, this),
                                 pa_context_get_sink_input_info_list(context_, &Connection::onProgram, this)}) {
            if (!op) {
                failed_ = true; // half a listing tells nothing
                continue;
            }
            // Counting after the request is early enough: the lock is held, so no callback can run
            // before both lists are counted.
            ++listing_;
            pa_operation_unref(op); // cancelled with the connection, should it go first
        }
    }

    // libpulse calls a list callback once an entry with `eol` 0, then a last time without an
    // entry, `eol` being positive at the end and negative on failure. `info` must not be read in
    // that last call. The other info callbacks here follow the same rule.
    static void onSource(pa_context *, const pa_source_info *info, int eol, void *data)
    {
        auto *self = static_cast<Connection *>(data);
        if (eol == 0)
            self->listed_.sources.push_back(sourceOf(*info));
        else
            self->listed(eol);
    }

    static void onProgram(pa_context *, const pa_sink_input_info *info, int eol, void *data)
    {
        auto *self = static_cast<Connection *>(data);
        if (eol != 0)
            self->listed(eol);
        else if (auto program = programOf(*info))
            self->listed_.programs.push_back(std::move(*program));
    }

    // One list of the listing is done (`eol` < 0: failed); once both are, the subscribers hear them.
    void listed(int eol)
    {
        failed_ = failed_ || eol < 0;
        // The lists may end in either order: the first takes the counter from 2 to 1 and returns,
        // the second takes it to 0 and goes on.
        if (--listing_ > 0)
            return;
        // After a failure the subscribers keep what they heard last.
        if (!failed_)
            tell(listed_);
        // The flag is cleared before the new listing starts, so that events during that one can
        // set it again.
        if (std::exchange(listAgain_, false))
            listInputs();
    }

    // Tells every subscriber the inputs, unless they have heard just these.
    void tell(const MixerInputs &inputs)
    {
        if (told_ && inputs == inputs_)
            return;
        inputs_ = inputs;
        told_ = true;
        std::vector<std::uint64_t> ids;
        for (const auto &[id, changed] : subscribers_)
            ids.push_back(id);
        // With ids 1, 2 and 3, if the callback of 1 ends 2, the lookup misses 2 and goes on to 3.
        // Walking the map itself would be left with an invalid iterator.
        for (const std::uint64_t id : ids) // a callback may end its own subscription, or another
            if (const auto subscriber = subscribers_.find(id); subscriber != subscribers_.end())
                subscriber->second(inputs_);
    }

    pa_threaded_mainloop *loop_;
    // Kept after a failure, until the next drop, so that connect can read its error.
    pa_context *context_ = nullptr;
    unsigned count_ = 0;
    // On the steady clock, so that setting the system time does not make an attempt look stuck.
    std::chrono::steady_clock::time_point connectStarted_;
    pa_time_event *retryTimer_ = nullptr;
    std::map<std::uint64_t, Mixer::InputsChanged> subscribers_;
    std::uint64_t lastSubscription_ = 0;
    int listing_ = 0;        // lists under way for the subscribers
    bool listAgain_ = false; // and another listing is wanted after them
    bool failed_ = false;    // one of them failed
    MixerInputs listed_;     // what the listing under way has found
    MixerInputs inputs_;     // what the subscribers were told last
    // False until something was told, so that even empty inputs, equal to the initial inputs_, are
    // told once.
    bool told_ = false;
};

} // namespace

Mixer::Mixer() = default;

Mixer::~Mixer() = default;

Mixer::OpenResult Mixer::open()
{
    // Comes first so that a failed open leaves the Mixer closed and not on its earlier connection.
    close();
    Connection &connection = Connection::instance();
    const Connection::Lock lock(connection);
    const OpenResult result = connection.connect();
    if (result == OpenResult::Opened) {
        // Read under the same lock as the connect, so the number is that of the connection just
        // found ready.
        connection_ = connection.count();
        answering_ = true;
    }
    return result;
}

// Runs one operation to its end: `ask` starts it, and this waits, which is why the callbacks may
// write to variables on the caller's stack. True means that the server dealt with the request, not
// that it found anything; false means not opened, connection replaced, or no answer.
template <class Ask>
bool Mixer::request(Ask ask)
{
    if (!connection_)
        return false;
    Connection &connection = Connection::instance();
    const Connection::Lock lock(connection);
    const bool answered = connection.serves(*connection_) && connection.await(ask(connection.context()));
    // Once false it stays so until the next open, so that a later success does not hide an answer
    // that was missed.
    answering_ = answering_ && answered;
    return answered;
}

std::optional<MixerLine> Mixer::findSourceLine(std::uint32_t componentType)
{
    struct Search {
        std::uint32_t wanted;
        std::optional<MixerLine> found;
    } search{componentType, std::nullopt};
    const auto onSource = [](pa_context *, const pa_source_info *info, int eol, void *data) {
        auto &search = *static_cast<Search *>(data);
        // The first match in the server's order is kept. A source without a type gives an empty
        // optional, which equals no wanted type.
        if (eol == 0 && !search.found && pulseSourceLineType(factsOf(*info)) == search.wanted)
            search.found = lineOf(*info);
    };
    request([&](pa_context *context) { return pa_context_get_source_info_list(context, onSource, &search); });
    return search.found;
}

// Empty both when no source has the name and when the server did not answer; answering() tells the
// two apart.
std::optional<MixerLine> Mixer::findSourceNamed(const std::string &name)
{
    std::optional<MixerLine> found;
    const auto onSource = [](pa_context *, const pa_source_info *info, int eol, void *data) {
        if (eol == 0)
            *static_cast<std::optional<MixerLine> *>(data) = lineOf(*info);
    };
    request([&](pa_context *context) { return pa_context_get_source_info_by_name(context, name.c_str(), onSource, &found); });
    return found;
}

std::optional<MixerMuteSwitch> Mixer::findMuteSwitch(MixerLine line)
{
    // Every source has a mute: the switch is there as long as the source is.
    bool present = false;
    const auto onSource = [](pa_context *, const pa_source_info *, int eol, void *data) {
        if (eol == 0)
            *static_cast<bool *>(data) = true;
    };
    request([&](pa_context *context) { return pa_context_get_source_info_by_index(context, line.id, onSource, &present); });
    return present ? std::optional(MixerMuteSwitch{line.id}) : std::nullopt;
}

std::vector<MixerSource> Mixer::sources()
{
    std::vector<MixerSource> found;
    const auto onSource = [](pa_context *, const pa_source_info *info, int eol, void *data) {
        if (eol == 0)
            static_cast<std::vector<MixerSource> *>(data)->push_back(sourceOf(*info));
    };
    request([&](pa_context *context) { return pa_context_get_source_info_list(context, onSource, &found); });
    return found;
}

// Empty when the source is gone or the server did not answer, so that neither is taken for
// unmuted.
std::optional<bool> Mixer::muted(MixerMuteSwitch muteSwitch)
{
    std::optional<bool> state;
    const auto onSource = [](pa_context *, const pa_source_info *info, int eol, void *data) {
        if (eol == 0)
            *static_cast<std::optional<bool> *>(data) = info->mute != 0;
    };
    request([&](pa_context *context) { return pa_context_get_source_info_by_index(context, muteSwitch.id, onSource, &state); });
    return state;
}

bool Mixer::setMute(MixerMuteSwitch muteSwitch, bool mute)
{
    return confirmed([&](pa_context *context, pa_context_success_cb_t done, void *data) {
        return pa_context_set_source_mute_by_index(context, muteSwitch.id, mute, done, data);
    });
}

std::vector<MixerLine> Mixer::sinks()
{
    std::vector<MixerLine> found;
    const auto onSink = [](pa_context *, const pa_sink_info *info, int eol, void *data) {
        if (eol == 0)
            static_cast<std::vector<MixerLine> *>(data)->push_back(
                {info->index, info->name, info->description ? info->description : info->name});
    };
    request([&](pa_context *context) { return pa_context_get_sink_info_list(context, onSink, &found); });
    return found;
}

// `wanted` picks the streams and gives the start of their description, to which the sink's is
// added: "Player on " and "Speakers" make "Player on Speakers". It runs inside the list callback,
// so it must not ask the server itself.
std::vector<MixerStream> Mixer::playbackStreams(const std::function<std::optional<std::string>(const pa_sink_input_info &)> &wanted)
{
    struct Listing {
        const std::function<std::optional<std::string>(const pa_sink_input_info &)> &wanted;
        std::vector<std::pair<MixerStream, std::uint32_t>> found{}; // and the index of its sink
    } listing{wanted};
    const auto onStream = [](pa_context *, const pa_sink_input_info *info, int eol, void *data) {
        auto &listing = *static_cast<Listing *>(data);
        if (eol != 0)
            return;
        if (auto description = listing.wanted(*info))
            listing.found.push_back({{info->index, {}, std::move(*description), info->mute != 0}, info->sink});
    };
    if (!request([&](pa_context *context) { return pa_context_get_sink_input_info_list(context, onStream, &listing); })
        || listing.found.empty())
        return {};
    // The stream info has only the sink's index, so names need a second request. It comes after
    // the first has ended, because a callback cannot wait for another answer.
    const std::vector<MixerLine> outputs = sinks();
    std::vector<MixerStream> streams;
    for (auto &[stream, sink] : listing.found) {
        const auto output = std::ranges::find(outputs, sink, &MixerLine::id);
        if (output == outputs.end())
            continue; // moved meanwhile, or gone
        stream.sink = output->name;
        stream.description = std::move(stream.description) + output->description;
        streams.push_back(std::move(stream));
    }
    return streams;
}

// A loopback shows up as two streams, one recording from the source and one playing to a sink.
// This gathers the ties of the recordings on the source, then picks the playback streams that
// share one: a recording and a playback both owned by module 23 belong together.
std::vector<MixerStream> Mixer::loopbacksOf(const std::string &source)
{
    const auto line = findSourceNamed(source);
    if (!line)
        return {};
    struct Listing {
        std::uint32_t source;
        std::vector<Tie> ties{};
    } listing{line->id};
    const auto onRecording = [](pa_context *, const pa_source_output_info *info, int eol, void *data) {
        auto &listing = *static_cast<Listing *>(data);
        if (eol == 0 && info->source == listing.source)
            if (Tie tie = tieOf(*info); tie.module != PA_INVALID_INDEX || !tie.group.empty())
                listing.ties.push_back(std::move(tie));
    };
    request([&](pa_context *context) { return pa_context_get_source_output_info_list(context, onRecording, &listing); });
    if (listing.ties.empty())
        return {};
    return playbackStreams([&](const pa_sink_input_info &info) -> std::optional<std::string> {
        const Tie tie = tieOf(info);
        if (std::ranges::none_of(listing.ties, [&](const Tie &other) { return tie.ties(other); }))
            return std::nullopt;
        return line->description + " \u2192 "; // and the output's
    });
}

std::vector<MixerStream> Mixer::streamsOf(const std::string &program)
{
    return playbackStreams([&](const pa_sink_input_info &info) -> std::optional<std::string> {
        // This program's own streams are left out even under the same name, so that a replay is
        // not taken for the program it replays.
        if (ownStream(info) || textOrEmpty(pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_NAME)) != program)
            return std::nullopt;
        return program + " on ";
    });
}

std::optional<MixerStream> Mixer::stream(std::uint32_t id)
{
    const auto streams = playbackStreams([id](const pa_sink_input_info &info) -> std::optional<std::string> {
        // The start is empty, so the description is the sink's alone.
        return info.index == id ? std::optional<std::string>(std::string()) : std::nullopt;
    });
    return streams.empty() ? std::nullopt : std::optional(streams.front());
}

// Only the callback sets `success`. A refused request, a lost connection and a timeout all leave
// it at 0, so they count as failure even where request returns true.
bool Mixer::confirmed(const std::function<pa_operation *(pa_context *, pa_context_success_cb_t, void *)> &ask)
{
    int success = 0;
    const auto onDone = [](pa_context *, int done, void *data) { *static_cast<int *>(data) = done; };
    request([&](pa_context *context) { return ask(context, onDone, &success); });
    return success != 0;
}

bool Mixer::setStreamMute(std::uint32_t id, bool mute)
{
    return confirmed([&](pa_context *context, pa_context_success_cb_t done, void *data) {
        return pa_context_set_sink_input_mute(context, id, mute, done, data);
    });
}

bool Mixer::moveStream(std::uint32_t id, const std::string &sink)
{
    return confirmed([&](pa_context *context, pa_context_success_cb_t done, void *data) {
        return pa_context_move_sink_input_by_name(context, id, sink.c_str(), done, data);
    });
}

bool Mixer::recordsHere()
{
    bool found = false;
    const auto onRecording = [](pa_context *, const pa_source_output_info *info, int eol, void *data) {
        // Monitors count too: it is enough that this process records from some source.
        if (eol == 0 && textOrEmpty(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)) == ownProcessId())
            *static_cast<bool *>(data) = true;
    };
    request([&](pa_context *context) { return pa_context_get_source_output_info_list(context, onRecording, &found); });
    return found;
}

std::optional<std::uint32_t> Mixer::sinkModule(const std::string &name)
{
    std::optional<std::uint32_t> module;
    const auto onSink = [](pa_context *, const pa_sink_info *info, int eol, void *data) {
        if (eol == 0)
            *static_cast<std::optional<std::uint32_t> *>(data) = info->owner_module;
    };
    request([&](pa_context *context) { return pa_context_get_sink_info_by_name(context, name.c_str(), onSink, &module); });
    return module;
}

bool Mixer::loadNullSink(const std::string &name, const std::string &description)
{
    // A sink of that name is taken for the one wanted, so a second call loads no second module.
    if (sinkModule(name))
        return true;
    // Without an answer the sink may be there unseen, and loading could double it.
    if (!answering())
        return false;
    std::uint32_t module = PA_INVALID_INDEX;
    const auto onLoaded = [](pa_context *, std::uint32_t index, void *data) { *static_cast<std::uint32_t *>(data) = index; };
    // The inner quotes keep a description with spaces in one piece. Nothing is escaped, so the
    // name must hold no space and the description no quotes.
    const std::string arguments = "sink_name=" + name + " sink_properties=\"device.description='" + description + "'\"";
    request([&](pa_context *context) {
        return pa_context_load_module(context, "module-null-sink", arguments.c_str(), onLoaded, &module);
    });
    // libpulse reports a failed load with the same invalid index that `module` starts with, so
    // failure and silence both give false.
    return module != PA_INVALID_INDEX;
}

bool Mixer::unloadSink(const std::string &name)
{
    const auto module = sinkModule(name);
    // A sink not found counts as unloaded only if the server answered; otherwise it may still be
    // there.
    if (!module)
        return answering(); // none there
    return confirmed([&](pa_context *context, pa_context_success_cb_t done, void *data) {
        return pa_context_unload_module(context, *module, done, data);
    });
}

// True from a successful open until a request goes unanswered or the Mixer is closed.
bool Mixer::answering() const
{
    return connection_ && answering_;
}

// Gives up only this Mixer's claim; the shared connection stays for the others and for the
// subscribers.
void Mixer::close()
{
    connection_.reset();
}

// Needs no open Mixer: the subscription itself starts the connection and keeps it up.
Mixer::Subscription Mixer::onInputsChanged(InputsChanged changed)
{
    Connection &connection = Connection::instance();
    const Connection::Lock lock(connection);
    return Subscription(connection.subscribe(std::move(changed)));
}

// The source is left with id 0, so its destructor ends nothing.
Mixer::Subscription::Subscription(Subscription &&other) noexcept : id_(std::exchange(other.id_, 0)) {}

Mixer::Subscription &Mixer::Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        // Takes over the old subscription and ends it on leaving this block, once the new id is in
        // place.
        Subscription ended(std::move(*this));
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Mixer::Subscription::~Subscription()
{
    // An empty or moved-from subscription returns before it touches the connection or its lock.
    if (id_ == 0)
        return;
    Connection &connection = Connection::instance();
    const Connection::Lock lock(connection);
    connection.unsubscribe(id_);
}

} // namespace ruvo
