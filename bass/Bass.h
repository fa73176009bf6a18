// The audio library: the operations Ruvo calls for capture, playback and the
// processor-load figure, with their types. A sound-server backend serves them.
//
// Threads: every operation may be called from any thread, also while others
// run on other threads; the engine serializes them on its lock, which it
// never holds while waiting for the sound server. Each operation says how
// long it may keep its caller:
// - "at once": it returns without waiting for anything;
// - "briefly": it takes the engine's lock, which the engine's audio thread
//   holds only to render or deliver a block, and does not wait for the server;
// - "bounded": it may wait for the server, about a second at most (a fifth
//   of that for two seconds after the server let a wait run out).
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using BOOL = std::int32_t;
using HRECORD = DWORD; // recording channel; 0 = failure
using HSTREAM = DWORD; // playback stream; 0 = failure
using HSYNC = DWORD;   // a sync set on a stream; 0 = failure

inline constexpr BOOL TRUE = -1; // all bits set, as callers pass it
inline constexpr BOOL FALSE = 0;

// BASS_ChannelIsActive results.
inline constexpr DWORD BASS_ACTIVE_STOPPED = 0;
inline constexpr DWORD BASS_ACTIVE_PLAYING = 1;
// A recording channel with no sound server to capture from (gone away, or not
// there when it started): it captures nothing until one answers, and then
// goes on by itself.
inline constexpr DWORD BASS_ACTIVE_STALLED = 2;

// BASS_RecordGetDevice: capture records silence while the program it records
// (BASS_RecordInitProgram) has no stream.
inline constexpr DWORD BASS_RECORD_SILENCE = 3;

// BASS_ChannelSetSync types.
// The stream has reached its end: its last sample has been rendered.
inline constexpr DWORD BASS_SYNC_END = 2;

// Called on the engine's capture thread with each block of interleaved 16-bit
// samples. Return TRUE to go on capturing, FALSE to stop the channel.
// It must not block: it runs on the sound server's delivery path.
using RECORDPROC = BOOL (*)(HRECORD handle, const void *buffer, DWORD length, DWORD user);

// Called when a sync's event comes (BASS_ChannelSetSync): `handle` is the
// sync, `channel` the stream, `data` 0. It runs on the engine's audio thread
// with the engine's lock held: it must return quickly and must not call any
// BASS_ operation (hand the news to another thread, e.g. by posting an event).
using SYNCPROC = void(HSYNC handle, DWORD channel, DWORD data, void *user);

// Opens output `device` (1 = the sound server's default output; 0 = no sound)
// at `freq` Hz stereo. Bounded; fails within that time when no server answers.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *win, const void *clsid);
// Opens recording `device` (0 = the sound server's default input). Briefly.
BOOL BASS_RecordInit(int device);
// Opens recording device 1, the sound server's input named `source` (its
// server name, not its description); nullptr or "" opens device 0. A capture
// under way moves to it at once. While the named input is missing, capture
// records from the default input instead, and returns to the named one when
// it starts again or its server comes back. Briefly: the move goes on on the
// engine's thread.
BOOL BASS_RecordInitSource(const char *source);
// Opens recording device 2, the sound of the program the server knows as
// `program` (its application name; nullptr or "" is refused): a monitor of
// one of its playback streams, the one recorded so far while it is there and
// plays, else one that plays, else one that is paused. A capture under way
// moves to it at once. While the program plays nothing, and while capture
// moves to its next stream when one ends (the next track, a reload), capture
// records silence, so that time stays true, and follows its new stream as
// soon as the server has one. Briefly: the move goes on on the engine's thread.
BOOL BASS_RecordInitProgram(const char *program);
// The recording device capture uses: 0 = the default input, 1 = the named one
// (BASS_RecordInitSource), 2 = the named program (BASS_RecordInitProgram); 0
// too while capture stands in with the default for a named input that is
// missing, and BASS_RECORD_SILENCE while it records silence for want of the
// named program's stream. (DWORD)-1 when no device is open. Briefly.
DWORD BASS_RecordGetDevice();
// Starts capture at `freq` Hz with `chans` 16-bit channels; `proc` receives
// every block, holes in the server's data delivered as silence so that time
// stays true. Returns 0 only when capture cannot start at all (no recording
// device open, a format it does not take). A channel outlives its server: it
// stalls while no server answers, from its start or later, and captures as
// soon as one does. Bounded. Starts and stops of capture wait for each other.
HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC proc, DWORD user);
// The sound server's index of the input that capture records from at the
// moment (for a program, the monitor of its output); (DWORD)-1 while it
// captures nothing, silence for a program included. Briefly.
DWORD BASS_RecordGetSource();
// Stops a channel. A recording channel: once it returns, its RECORDPROC is
// neither running nor called again; it waits for the block under way, which
// holds the audio up to the stop: the server's next, within a capture
// fragment (30 ms) or a PipeWire graph cycle, half a second at most. A
// playback stream: stopped (not freed), its end syncs not called; briefly.
BOOL BASS_ChannelStop(DWORD handle);
// Ends a recording channel without waiting for the block under way: that
// block, the audio up to now, still comes to its RECORDPROC, after which the
// channel stops (as BASS_ChannelStop, within the same time); until then
// BASS_ChannelIsActive reports it capturing, and BASS_ChannelWaitStopped
// waits for it. FALSE for a handle that names no capture. Briefly.
BOOL BASS_RecordEnd(HRECORD handle);
// Makes a playback stream of a WAV image (PCM, 16-bit, 1 or 2 channels) read
// in place: `mem` must be TRUE, `file` its address, `length` its size in
// bytes. The memory must stay untouched until the stream is freed. Headers
// that lie about their sizes are clamped to `length`; anything else is refused.
// Bounded: the output is opened again first when the server was lost, and 0
// returned when that fails.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags);
// Sets a sync of `type` on stream `handle`; `param` is unused for
// BASS_SYNC_END. With BASS_SYNC_END, `proc` is called each time the stream
// reaches its end: right when its last sample has been rendered, as
// BASS_ChannelIsActive turns to stopped, and so before the output has played
// it (BASS_WaitOutputHeard). A stream with nothing left to play reaches its
// end within BASS_ChannelPlay, which then calls `proc` itself. A stream
// stopped or freed before its end never calls it. The sync lasts as long as
// the stream. Returns 0 for a handle that names no stream, an unknown type or
// no `proc`. Briefly.
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC *proc, void *user);
// Starts a stream (from its beginning when `restart`). A stream started right
// after the previous one stopped continues on the very next output sample.
// The output runs from here until BASS_WaitOutputHeard or BASS_Stop pauses it.
// Briefly: the audio is rendered on the engine's thread.
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
// A stream: BASS_ACTIVE_PLAYING while it has samples left to render,
// BASS_ACTIVE_STOPPED once its last sample has been handed to the output, or
// it was stopped. At once.
// A recording channel: BASS_ACTIVE_PLAYING while it captures,
// BASS_ACTIVE_STALLED while it waits for a server to answer,
// BASS_ACTIVE_STOPPED once stopped. Briefly.
// BASS_ACTIVE_STOPPED for a handle that names nothing (0 included).
DWORD BASS_ChannelIsActive(DWORD handle);
// Waits until BASS_ChannelIsActive(handle) would not report playing (a
// recording channel: stalled neither), or until `timeoutMs` has passed,
// whichever comes first; wakes on the engine's signal. Returns TRUE when the
// stream or channel is no longer playing.
BOOL BASS_ChannelWaitStopped(DWORD handle, DWORD timeoutMs);
// Waits until the audio of every stream rendered so far has been played by
// the output device (BASS_ChannelIsActive reports a stream stopped when its
// last sample is handed to the output, before it is heard), or until
// `timeoutMs` has passed. Returns TRUE when it has been heard; otherwise what
// the output still holds is dropped, so that it never plays ahead of a later
// stream. Call it once no stream is to follow: a server that plays in whole
// cycles (PipeWire) keeps the last fraction of a cycle back until more audio
// comes or this is called. BASS_Stop, from another thread, ends the wait at
// once: it returns FALSE.
BOOL BASS_WaitOutputHeard(DWORD timeoutMs);
// Frees a stream; harmless for 0 or a stale handle. Its syncs go with it.
// Briefly.
BOOL BASS_StreamFree(HSTREAM handle);
// The share of real time the engine's own audio work takes, in percent. At once.
float BASS_GetCPU();
// Stops all output at once: every stream (their end syncs not called), what
// the server still holds, and a BASS_WaitOutputHeard under way. Briefly.
BOOL BASS_Stop();
// Releases the recording device, ending any capture (as BASS_ChannelStop does).
BOOL BASS_RecordFree();
// Releases the output and the connection to the sound server, ending any
// capture. Bounded.
BOOL BASS_Free();
