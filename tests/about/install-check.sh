#!/bin/sh
# Installs a build into a scratch root and checks what the desktop sees of it:
# the program, its icons, the desktop entry and metainfo, as distributions validate them, and its licence.
#   install-check.sh BUILD-DIR APP-ID
set -eu
build=$1
id=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
share=$root/usr/share

test -x "$root/usr/bin/ruvo"
for icon in scalable/apps/$id.svg 16x16/apps/$id.png 48x48/apps/$id.png 256x256/apps/$id.png; do
    test -s "$share/icons/hicolor/$icon" || { echo "missing icon $icon"; exit 1; }
done
grep -qx "Icon=$id" "$share/applications/$id.desktop"
# The launcher's actions run Ruvo's commands; the interface they reach is described for D-Bus tools.
for command in "ruvo --record" "ruvo --replay" "ruvo --save"; do
    grep -qx "Exec=$command" "$share/applications/$id.desktop" || { echo "no action runs $command"; exit 1; }
done
test -s "$share/dbus-1/interfaces/$id.xml" || { echo "missing the D-Bus interface description"; exit 1; }

# The licence, in Debian's machine-readable copyright format, as the metainfo gives it.
copyright=$share/doc/ruvo/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || { echo "the copyright file is not machine-readable"; exit 1; }
grep -qx 'License: GPL-3.0-or-later' "$copyright" || { echo "the copyright file names no GPL-3.0-or-later"; exit 1; }
grep -qx '  <project_license>GPL-3.0-or-later</project_license>' "$share/metainfo/$id.metainfo.xml" \
    || { echo "the metainfo names no project licence"; exit 1; }

# Hints count as failures too: the entry should be clean.
report=$(desktop-file-validate "$share/applications/$id.desktop" 2>&1) || true
[ -z "$report" ] || { echo "$report"; exit 1; }
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"
