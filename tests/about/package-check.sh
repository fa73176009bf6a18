#!/bin/sh
# Checks the Debian package: it holds what an installation puts on the desktop,
# its changelog agrees with it, lintian finds nothing wrong with it, and its
# dependencies resolve from the archive on a machine with nothing installed.
#   package-check.sh DEB APP-ID
set -eu
deb=$(realpath "$1")
id=$2
empty=$(mktemp)
unpacked=$(mktemp -d)
trap 'rm -rf "$empty" "$unpacked"' EXIT

contents=$(dpkg-deb --contents "$deb")
for file in usr/bin/ruvo usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/icons/hicolor/256x256/apps/$id.png \
    usr/share/doc/ruvo/copyright usr/share/doc/ruvo/changelog.Debian.gz usr/share/doc/ruvo/README.md \
    usr/share/man/man1/ruvo.1.gz; do
    echo "$contents" | grep -q " \./$file\$" || { echo "the package lacks /$file"; exit 1; }
done

# The display plugins are loaded at run time: Wayland's as well as X11's.
for plugin in qt6-qpa-plugins qt6-wayland; do
    dpkg-deb -f "$deb" Depends | tr ',' '\n' | grep -q "^ *$plugin\( \|\$\)" || { echo "the package does not depend on $plugin"; exit 1; }
done

# The changelog's newest entry is this package's version, by its maintainer.
dpkg-deb -x "$deb" "$unpacked"
gunzip -c "$unpacked/usr/share/doc/ruvo/changelog.Debian.gz" >"$unpacked/changelog"
for field in Version Maintainer; do
    said=$(dpkg-parsechangelog -l "$unpacked/changelog" -S "$field")
    [ "$said" = "$(dpkg-deb -f "$deb" "$field")" ] \
        || { echo "the changelog's $field is $said, the package's $(dpkg-deb -f "$deb" "$field")"; exit 1; }
done

# Debian's own checks: an error or a warning fails (informational tags do not).
lintian --fail-on error,warning "$deb"

# An empty package status stands for a clean machine: apt must find every dependency.
apt-get install --simulate -o Dir::State::status="$empty" "$deb" >/dev/null
