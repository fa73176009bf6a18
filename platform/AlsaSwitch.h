// A sound card's own pass-through of an input to its output: the playback switches of its mixer, through alsa-lib
// (the sound server does not reach them).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ruvo {

// The playback switches of ALSA card `card` (hw:card) that pass the input of `componentType` (a
// ruvo::mixer::Source* type: line, microphone, auxiliary, telephone) through to the output, e.g. "Line Playback
// Switch", "Front Mic Playback Switch"; empty when it has none, or the card cannot be opened.
std::vector<std::string> alsaPlaybackSwitches(int card, unsigned componentType);
// Whether the switch `name` of the card is on (passes the input through, on every channel it has); none when the
// card or its switch cannot be read.
std::optional<bool> alsaSwitchOn(int card, const std::string &name);
// Turns the switch `name` of the card on or off on every channel. True once the card has taken it.
bool setAlsaSwitch(int card, const std::string &name, bool on);

} // namespace ruvo
