#!/bin/sh
# Checks the Debian package: it holds what an installation puts on the desktop,
# and its dependencies resolve from the archive on a machine with nothing installed.
#   package-check.sh DEB APP-ID
set -eu
deb=$(realpath "$1")
id=$2
empty=$(mktemp)
trap 'rm -f "$empty"' EXIT

contents=$(dpkg-deb --contents "$deb")
for file in usr/bin/ruvo usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/icons/hicolor/256x256/apps/$id.png \
    usr/share/doc/ruvo/copyright; do
    echo "$contents" | grep -q " \./$file\$" || { echo "the package lacks /$file"; exit 1; }
done

# The display plugins are loaded at run time: Wayland's as well as X11's.
for plugin in qt6-qpa-plugins qt6-wayland; do
    dpkg-deb -f "$deb" Depends | tr ',' '\n' | grep -q "^ *$plugin\( \|\$\)" || { echo "the package does not depend on $plugin"; exit 1; }
done

# An empty package status stands for a clean machine: apt must find every dependency.
apt-get install --simulate -o Dir::State::status="$empty" "$deb" >/dev/null
