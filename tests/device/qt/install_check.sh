#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and checks that a desktop finds
# there what it needs to open a container with Nocturo, named by its
# AppStream id.
#   install_check.sh BUILD APP_ID
set -euo pipefail
build=$1 id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix" "$prefix.log"' EXIT

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
    cat "$prefix.log"
    exit 1
fi

fail=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
png_size() { # file → "WxH" from the PNG header
    python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$1"
}

share=$prefix/share
check "program installed and executable" test -x "$prefix/bin/nocturo"
check "help page beside it" test -f "$share/nocturo/Nocturo.htm"
entry=$share/applications/$id.desktop
check "desktop entry accepted by desktop-file-validate" desktop-file-validate "$entry"
# %F: the files a file manager opens together reach one start, one batch.
check "entry opens files with the program" grep -qx 'Exec=nocturo %F' "$entry"
check "entry claims the container type, and any file to encrypt" \
    grep -qx 'MimeType=application/x-nocturo;application/octet-stream;' "$entry"
check "entry offers Encrypt with Nocturo" grep -qx 'Name=Encrypt with Nocturo' "$entry"
# KIO's service menus are no freedesktop.org entries: desktop-file-validate
# refuses their keys, so the menu is checked for what Dolphin reads.
menu=$share/kio/servicemenus/nocturo-encrypt.desktop
check "Dolphin's service menu installed where KIO reads it" test -f "$menu"
check "the menu is for every file" grep -qx 'MimeType=all/allfiles;' "$menu"
check "but a container, which Nocturo opens anyway" \
    grep -qx 'ExcludeServiceTypes=application/x-nocturo;inode/directory;' "$menu"
check "its action runs the program on the files" grep -qx 'Exec=nocturo %F' "$menu"
check "the metadata under the same id" grep -q "<id>$id</id>" "$share/metainfo/$id.metainfo.xml"
check "its launchable the desktop entry" \
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$share/metainfo/$id.metainfo.xml"
check "every setting filled in" bash -c '! grep -q "@[A-Z_]*@" "$@"' _ "$share/metainfo/$id.metainfo.xml" \
    <(gzip -dc "$share/man/man1/nocturo.1.gz")
check "MIME package installed" test -f "$share/mime/packages/nocturo.xml"
# The install ran update-mime-database on the prefix: the type is known by its glob.
check "*.noc is application/x-nocturo" grep -qx 'application/x-nocturo:\*\.noc' "$share/mime/globs"
check "the type has its own description" test -f "$share/mime/application/x-nocturo.xml"
check "the program is a handler of the type" grep -q "^application/x-nocturo=$id.desktop" "$share/applications/mimeinfo.cache"
check "and of any file, for Open With" \
    grep -q "^application/octet-stream=.*$id.desktop" "$share/applications/mimeinfo.cache"
for size in 16 22 24 32 48 64 128 256; do
    for icon in "apps/nocturo.png" "mimetypes/application-x-nocturo.png"; do
        file=$share/icons/hicolor/${size}x${size}/$icon
        check "$size px icon $icon" test "$(png_size "$file" 2>/dev/null)" = "${size}x${size}"
    done
done
for icon in "apps/nocturo.svg" "mimetypes/application-x-nocturo.svg"; do
    check "scalable icon $icon" grep -q '<svg' "$share/icons/hicolor/scalable/$icon"
done
exit "$fail"
