// Ruvo as a media player (MPRIS), so the keyboard's media keys and the desktop's media controls reach it.
#include "Mpris.h"

#include "Config.h"
#include "RemoteControl.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace ruvo {

namespace {

const QString PlayerName = QStringLiteral("org.mpris.MediaPlayer2.ruvo");
const QString PlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The application: its name, and raising and closing its window.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    RootAdaptor(QObject *player, RemoteControl &remote) : QDBusAbstractAdaptor(player), remote_(remote) {}

    bool yes() const { return true; }
    bool no() const { return false; }
    QString identity() const { return QStringLiteral("Ruvo"); }
    QString desktopEntry() const { return QString::fromLatin1(config::appId); }
    QStringList none() const { return {}; }

public slots:
    void Raise() { remote_.submit(Command::Activate); }
    void Quit() { remote_.submit(Command::Quit); }

private:
    RemoteControl &remote_;
};

// The transport: Play/Pause, Play and Stop; there is no track to seek in or skip.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(double Volume READ one)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanControl READ yes)

public:
    PlayerAdaptor(QObject *player, RemoteControl &remote) : QDBusAbstractAdaptor(player), remote_(remote) {}

    // Recording and replaying both count as playing: Play/Pause then stops, else it starts. A recording
    // with no sound server to capture from is paused: it records nothing until the server gives input.
    QString playbackStatus() const
    {
        const QString state = remote_.State();
        return state == QLatin1String("waiting")                                           ? QStringLiteral("Stopped")
               : state == QLatin1String("recording") || state == QLatin1String("playing") ? QStringLiteral("Playing")
                                                                                          : QStringLiteral("Paused");
    }
    // No track; the title says what Ruvo is doing, for the desktop's media controls.
    QVariantMap metadata() const
    {
        return {{QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")))},
                {QStringLiteral("xesam:title"), remote_.State()}};
    }
    double one() const { return 1.0; }
    qlonglong position() const { return 0; }
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    void PlayPause() { remote_.submit(Command::Toggle); }
    void Play() { remote_.submit(Command::Replay); }
    void Stop() { remote_.submit(Command::Stop); }
    // A recording is ended by Stop or Play/Pause, which replay it; there is nothing to pause.
    void Pause() {}
    // No track list, nothing to seek in, nothing to open (CanGoNext, CanSeek: false).
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath &, qlonglong) {}
    void OpenUri(const QString &) {}

signals:
    void Seeked(qlonglong position);

private:
    RemoteControl &remote_;
};

} // namespace

Mpris::Mpris(RemoteControl &remote, QObject *parent) : QObject(parent), remote_(remote), player_(new QObject(this))
{
    new RootAdaptor(player_, remote_);
    auto *player = new PlayerAdaptor(player_, remote_);
    connect(&remote_, &RemoteControl::StateChanged, this, [this, player] {
        if (enabled_)
            announceProperties(PlayerPath, PlayerInterface,
                               {{QStringLiteral("PlaybackStatus"), player->playbackStatus()},
                                {QStringLiteral("Metadata"), player->metadata()}});
    });
}

Mpris::~Mpris()
{
    setEnabled(false);
}

void Mpris::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (enabled) {
        // Without a bus, or with the name held by someone else, there are no media keys to have.
        enabled_ = bus.registerObject(PlayerPath, player_, QDBusConnection::ExportAdaptors);
        if (enabled_ && !bus.registerService(PlayerName)) {
            bus.unregisterObject(PlayerPath);
            enabled_ = false;
        }
    } else {
        bus.unregisterService(PlayerName);
        bus.unregisterObject(PlayerPath);
        enabled_ = false;
    }
}

} // namespace ruvo

#include "Mpris.moc"
