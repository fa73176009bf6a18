// Ruvo as a media player (MPRIS), so the keyboard's media keys and the desktop's media controls reach it.
#pragma once

#include <QObject>

namespace ruvo {

class RemoteControl;

// While enabled, Ruvo is "org.mpris.MediaPlayer2.ruvo" on the session bus:
// Play/Pause toggles, Play replays, Stop ends a replay at once or stops
// recording and plays. The commands go through `remote`, so they wait for a
// replay as its own do, but Stop.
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
