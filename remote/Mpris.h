// Ruvo as a media player (MPRIS), so the keyboard's media keys and the desktop's media controls reach it.
#pragma once

#include <QObject>

namespace ruvo {

class RemoteControl;

// While enabled, Ruvo is "org.mpris.MediaPlayer2.ruvo" on the session bus:
// Play/Pause toggles, Play replays, Stop ends a replay at once or stops
// recording and plays. Each call is answered as soon as `remote` takes its
// command, as media keys expect; the command is carried out in its turn, so
// one that comes during a replay follows it, but Stop.
class Mpris : public QObject {
    Q_OBJECT

public:
    explicit Mpris(RemoteControl &remote, QObject *parent = nullptr);
    ~Mpris() override;

    void setEnabled(bool enabled);

private:
    RemoteControl &remote_;
    QObject *player_; // the object that carries the two interfaces
    bool enabled_ = false;
};

} // namespace ruvo
