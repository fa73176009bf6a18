#!/bin/sh
# Checks the manual page against the program: it describes every option that
# `ruvo --help` gives and no other, and groff reads it without a warning.
#   man-page-check.sh RUVO MAN-PAGE
set -eu
ruvo=$1
page=$2

# "--name" of each option --help lists ("  -h, --help   Show ..."), and of each
# option the page's OPTIONS section gives a paragraph (".TP" then ".B \-\-name").
offered=$(QT_QPA_PLATFORM=offscreen "$ruvo" --help | sed -n 's/^  \(-[a-z], \)\{0,1\}\(--[a-z-]*\).*/\2/p' | sort)
described=$(sed -n '/^\.SH OPTIONS/,/^\.SH /{/^\.TP/{n;p;}}' "$page" | sed 's/\\-/-/g' | grep -o -- '--[a-z-]*' | sort -u)
[ -n "$offered" ] || { echo "ruvo --help lists no options"; exit 1; }
if [ "$offered" != "$described" ]; then
    echo "options of ruvo --help that the manual page lacks, and options it has that --help does not:"
    echo "$offered" >"${TMPDIR:-/tmp}/offered.$$"
    echo "$described" | diff "${TMPDIR:-/tmp}/offered.$$" - || true
    rm -f "${TMPDIR:-/tmp}/offered.$$"
    exit 1
fi

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -ww -z -Tutf8 "$page" 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
