#!/usr/bin/env bash
# Installs the Debian packages Ruvo needs: "build" to build and run it,
# "test" for the tests as well, "sound" for the private PulseAudio server
# (scripts/sound-server.sh), "pipewire" for the private PipeWire server
# (scripts/pipewire-server.sh). Packages already present are skipped.
# "lists" fetches the archive's package lists unless they are there.
set -euo pipefail

sudo=()
((EUID == 0)) || sudo=(sudo)

build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-wayland libpulse-dev libasound2-dev libsndfile1-dev librubberband-dev
       fonts-urw-base35)
sound=(pulseaudio pulseaudio-utils)
test=(googletest libgtest-dev "${sound[@]}" xvfb xauth sox imagemagick clang libclang-rt-14-dev
      mpg123 opus-tools libimage-exiftool-perl desktop-file-utils appstream dbus-daemon dbus-bin playerctl systemd libglib2.0-bin openbox libxcb-xtest0-dev adwaita-qt6
      weston lintian gdb)
pipewire=(pipewire pipewire-pulse wireplumber dbus-daemon pulseaudio-utils)

case "${1:-build}" in
lists)
    compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null || "${sudo[@]}" apt-get update -qq
    exit 0 ;;
build) want=("${build[@]}") ;;
test) want=("${build[@]}" "${test[@]}") ;;
sound) want=("${sound[@]}") ;;
pipewire) want=("${pipewire[@]}") ;;
*) echo "usage: deps.sh [build|test|sound|pipewire|lists]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0

"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
