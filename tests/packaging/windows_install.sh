#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows packages as a user gets them. First what the zip holds; then,
# under wine in a prefix of the test's own on a private X server, the setup
# run silently for the user alone and for everyone: its files, Start-menu
# entry and registry, and a silent uninstall after which the prefix's files
# and registry are exactly as before. With the install for everyone a .noc
# started as Explorer starts it reaches the password prompt and is
# restored, and "Encrypt with Nocturo" encrypts a file in a console of its
# own. A screenshot of the screen is kept when a step fails.
#   windows_install.sh ZIP SETUP SHELL_VERB.EXE SCRATCH
set -euo pipefail
export LC_ALL=C # the order of names in lists
zip=$(realpath "$1") setup=$(realpath "$2") verb=$(realpath "$3") scratch=$4

if [ -z "${INSTALL_DISPLAY:-}" ]; then
    rm -rf "$scratch" && mkdir -p "$scratch"
    # Our own server and window manager, for the whole test.
    exec xvfb-run -a -s "-screen 0 1024x768x24" env INSTALL_DISPLAY=1 bash "$0" "$@"
fi
scratch=$(realpath "$scratch")
shot="$scratch/../install-failure.png"
rm -f "$shot"

failed() {
    echo "FAIL: $*" >&2
    import -window root "$shot" 2>/dev/null && echo "screenshot: $shot" >&2
    exit 1
}

# ------------------------------------------------------------ what ships --
# The programs, the help page, the licence and the README for Windows, and
# whatever the programs read from share/ beside them; nothing else.
shipped=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
top=$(grep -v '^share/' <<<"$shipped" | tr '\n' ' ')
[ "$top" = "LICENSE.txt Nocturo.htm README.txt nocturo-cli.exe nocturo.exe " ] ||
    failed "the zip holds $top"
unpacked="$scratch/unpacked"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
for program in nocturo.exe nocturo-cli.exe; do
    sections=$(x86_64-w64-mingw32-objdump -h "$unpacked/$program" | awk '$2 ~ /^\.debug/ {print $2}')
    [ -z "$sections" ] || failed "$program ships debugging sections: $sections"
    x86_64-w64-mingw32-nm "$unpacked/$program" 2>&1 | grep -q 'no symbols' ||
        failed "$program ships its symbol table"
    echo "$program: $(stat -c %s "$unpacked/$program") bytes"
done
# Notepad before Windows 10 shows bare line feeds as one line.
for text in README.txt LICENSE.txt; do
    if grep -q $'[^\r]$' "$unpacked/$text" || grep -q '^$' "$unpacked/$text"; then
        failed "$text has lines that do not end in CR LF"
    fi
done

# ------------------------------------------------------------ the prefix --
export WINEPREFIX="$scratch/wineprefix" WINEDEBUG=-all WINEARCH=win64
# Wine's own menu builder mirrors each shortcut and file type on this
# machine's desktop, outside the prefix and on a time of its own: not here.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
openbox >/dev/null 2>&1 &
wm=$!
trap 'wineserver -k >/dev/null 2>&1 || true; kill $wm ${verb_run:-} 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1
# Windows gives every user the keys of the user's own classes and of the
# console's settings; a fresh prefix makes them when they are first used.
wine reg add 'HKCU\Software\Classes' /f >/dev/null 2>&1
wine start /wait /min cmd /c exit >/dev/null 2>&1
wineserver -w

windows_path() { echo "Z:${1//\//\\}"; }
unix_path() { winepath -u "$1" 2>/dev/null; }
folder_of() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
user_programs="$(folder_of LOCALAPPDATA)\\Programs\\Nocturo"
user_menu="$(folder_of APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs"
common_menu="$(folder_of ProgramData)\\Microsoft\\Windows\\Start Menu\\Programs"
everyone_programs="$(folder_of ProgramFiles)\\Nocturo"
drive_c=$(unix_path 'C:\')

# The prefix as files and registry: all of the user's, and of the machine's
# what programs write (Software) and where a removal left for the next
# start would wait (the Session Manager). The rest of the machine's is wine's
# record of the hardware, remade in every session.
snapshot() {
    local out=$1 key n=0
    mkdir -p "$out"
    (cd "$drive_c" && find . | sort) >"$out/files"
    : >"$out/HKCU"
    : >"$out/HKLM"
    for key in HKCU 'HKLM\Software' 'HKLM\System\CurrentControlSet\Control\Session Manager'; do
        n=$((n + 1))
        wine reg export "$key" "$(windows_path "$out/$n.reg")" /y >/dev/null 2>&1 ||
            failed "the registry ($key) could not be exported"
        iconv -f UTF-16LE -t UTF-8 "$out/$n.reg" | tr -d '\r' >>"$out/${key%%\\*}"
    done
}
# A snapshot against another, by part ("files", "HKCU", "HKLM").
same() {
    local part
    for part in "${@:3}"; do
        diff -u "$1/$part" "$2/$part" >"$scratch/diff" || {
            head -n 40 "$scratch/diff" >&2
            return 1
        }
    done
}
# The data of a registry value ("" for the default one), or a failure.
reg_value() {
    local key=$1 name=$2 line
    if [ -z "$name" ]; then
        line=$(wine reg query "$key" /ve 2>/dev/null | tr -d '\r' | grep -m1 '^    (Default)') || return 1
    else
        line=$(wine reg query "$key" /v "$name" 2>/dev/null | tr -d '\r' |
            grep -m1 -F "    $name    ") || return 1
    fi
    # "    NAME    REG_SZ    DATA"
    sed -E 's/^    .*    REG_[A-Z_]+    ?//' <<<"$line"
}

# A title as xdotool's pattern for exactly that title.
exactly() { printf '^%s$' "$(sed 's/[][\\.*^$()+?{}|]/\\&/g' <<<"$1")"; }
# A title searched for: exactly that one, but for the prompt's, which goes
# on to name the file or how many it is for.
pattern() {
    if [ "$1" = "Enter password" ]; then
        printf '%s' '^Enter password($| )'
    else
        exactly "$1"
    fi
}
# The X window of a top-level titled exactly so, within 30 s.
await() {
    local id
    for _ in $(seq 1 60); do
        id=$(xdotool search --onlyvisible --name "$(pattern "$1")" 2>/dev/null | head -n 1) || true
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.5
    done
    failed "no window titled '$1'"
}
# Until that very window (title, X id) has gone, within 30 s.
gone() {
    for _ in $(seq 1 60); do
        xdotool search --onlyvisible --name "$(pattern "$1")" 2>/dev/null | grep -qx "$2" || return 0
        sleep 0.5
    done
    failed "the window '$1' stays"
}
# Types into that window each text followed by Return.
type_into() {
    xdotool windowactivate --sync "$1" 2>/dev/null || true
    sleep 0.5
    for text in "${@:2}"; do
        xdotool type --delay 30 "$text"
        xdotool key Return
        sleep 0.5
    done
}
# Dialog 107: the password, then Validate (Tab from the edit reaches the eye
# first, then Validate).
answer_prompt() {
    local dialog
    dialog=$(await "Enter password")
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    sleep 0.5
    xdotool type --delay 30 "$1"
    xdotool key Tab Tab space
    gone "Enter password" "$dialog"
}
# A Yes/No box: Tab moves from Yes to No.
answer_no() {
    local box
    box=$(await "Info")
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    sleep 0.5
    xdotool key Tab space
    gone "Info" "$box"
}

snapshot "$scratch/before"
password='Nachtfalter 9'
printf '%s\n' "$password" >"$scratch/pw"
pw=$(windows_path "$scratch/pw")
console='C:\windows\system32\cmd.exe'

# The two ways to install, as a table: the mode, the setup's options, the
# folder, the registry root, the Start menu.
modes=(
    "the user alone||$user_programs|HKCU|$user_menu"
    "everyone|/AllUsers|$everyone_programs|HKLM|$common_menu"
)
for row in "${modes[@]}"; do
    IFS='|' read -r mode options folder root menu <<<"$row"
    # shellcheck disable=SC2086 # no options, or one
    wine "$setup" /S $options || failed "the setup for $mode ended with $?"
    installed=$(unix_path "$folder")

    # The zip's files, the same bytes, and the uninstaller.
    listed=$( (cd "$installed" && find . -type f | sed 's|^\./||' | sort) )
    [ "$listed" = "$(printf '%s\nuninstall.exe' "$shipped" | sort)" ] ||
        failed "the install for $mode holds $(echo $listed)"
    while read -r file; do
        cmp -s "$unpacked/$file" "$installed/$file" || failed "$file differs from the zip's"
    done <<<"$shipped"
    shortcut="$(unix_path "$menu")/Nocturo.lnk"
    [ -f "$shortcut" ] || failed "no Start-menu entry for $mode"
    tr -d '\0' <"$shortcut" | grep -qiF "$folder\\nocturo.exe" ||
        failed "the Start-menu entry for $mode does not start $folder\\nocturo.exe"

    classes="$root\\Software\\Classes"
    uninstall="$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nocturo"
    values=(
        "$classes\\.noc||Nocturo.Container"
        "$classes\\Nocturo.Container\\DefaultIcon||$folder\\nocturo.exe,0"
        "$classes\\Nocturo.Container\\shell\\open\\command||\"$folder\\nocturo.exe\" \"%1\""
        "$classes\\*\\shell\\Nocturo.Encrypt||Encrypt with Nocturo"
        "$uninstall|DisplayName|Nocturo"
        "$uninstall|InstallLocation|$folder"
        "$uninstall|UninstallString|\"$folder\\uninstall.exe\""
        "$uninstall|QuietUninstallString|\"$folder\\uninstall.exe\" /S"
    )
    for value in "${values[@]}"; do
        IFS='|' read -r key name expected <<<"$value"
        got=$(reg_value "$key" "$name") || failed "no value '$name' in $key"
        [ "$got" = "$expected" ] || failed "$key '$name' is '$got', not '$expected'"
    done

    if [ "$root" = HKCU ]; then
        # Nothing outside the user's profile and the user's registry: what a
        # user without administrator rights can write.
        snapshot "$scratch/installed"
        grep -v '^\./users/' "$scratch/before/files" >"$scratch/before/machine-files"
        grep -v '^\./users/' "$scratch/installed/files" >"$scratch/installed/machine-files"
        same "$scratch/before" "$scratch/installed" HKLM machine-files ||
            failed "the install for the user alone changed the machine's files or registry"
    else
        # Wine's shell reads the machine's classes only, not the user's:
        # what follows runs on the install for everyone.
        # Text, as its name says: what a restore checks against the name.
        plain="$scratch/report one.txt"
        seq -f 'line %g of the report' 2000 >"$plain"
        cp "$plain" "$scratch/original"
        wine "$installed/nocturo-cli.exe" encrypt -q --password-file "$pw" --keep-original \
            -- "$(windows_path "$plain")" || failed "the installed nocturo-cli did not encrypt"
        rm "$plain"
        # As Explorer opens a double-clicked file: the password prompt first.
        wine start "$(windows_path "$plain.noc")"
        main=$(await "Nocturo 1.2")
        answer_prompt "$password"
        answer_no
        cmp -s "$scratch/original" "$plain" || failed "the opened container was not restored"

        # The uninstaller leaves a running Nocturo's files in place, and says
        # so in its exit status: run in place, so that it has one, with the
        # folder unquoted, as the uninstaller reads it (wine quotes a word
        # with blanks).
        read -r -a in_place <<<"_?=$folder"
        if wine "$installed/uninstall.exe" /S "${in_place[@]}"; then
            failed "the uninstaller went ahead while Nocturo was running"
        fi
        [ -f "$installed/nocturo.exe" ] && reg_value "$classes\\.noc" "" >/dev/null ||
            failed "the uninstaller removed part of a running Nocturo"
        xdotool windowactivate --sync "$main" 2>/dev/null || true
        xdotool key alt+F4
        gone "Nocturo 1.2" "$main"

        # "Encrypt with Nocturo" from every file's context menu: the
        # password twice, then keep the original; the console closes.
        rm "$plain.noc"
        wine "$verb" Nocturo.Encrypt "$(windows_path "$plain")" '*' &
        verb_run=$!
        window=$(await "$console")
        type_into "$window" "$password" "$password" n
        gone "$console" "$window"
        wait "$verb_run" || failed "the encrypt verb ended with $?"
        [ -f "$plain" ] || failed "the encrypt verb removed the original"
        wine "$installed/nocturo-cli.exe" decrypt -q --password-file "$pw" --no-open \
            -o "$(windows_path "$scratch/restored")" -- "$(windows_path "$plain.noc")" ||
            failed "the encrypt verb's container does not decrypt"
        cmp -s "$scratch/original" "$scratch/restored" ||
            failed "the encrypt verb's container restores other bytes"

        # A failure stays on the screen until a key is pressed: here the two
        # entries differ.
        other="$scratch/other.txt"
        printf 'another file' >"$other"
        wine "$verb" Nocturo.Encrypt "$(windows_path "$other")" '*' &
        verb_run=$!
        window=$(await "$console")
        type_into "$window" "$password" "not the same"
        sleep 2
        xdotool search --onlyvisible --name "$(exactly "$console")" 2>/dev/null | grep -qx "$window" ||
            failed "the console closed on a failure before a key was pressed"
        xdotool windowactivate --sync "$window" 2>/dev/null || true
        xdotool key space
        gone "$console" "$window"
        wait "$verb_run" || true
        verb_run=
        [ ! -e "$other.noc" ] || failed "two different entries still encrypted"
        rm -f "$plain" "$plain.noc" "$other" "$scratch/restored" "$scratch/original"
    fi

    # The uninstaller hands over to its copy in the temporary folder and
    # returns; the copy's own folder goes last, once the copy has ended.
    wine "$installed/uninstall.exe" /S || failed "the uninstaller for $mode ended with $?"
    temp=$(unix_path "$(folder_of TEMP)")
    for _ in $(seq 1 120); do
        [ ! -e "$installed" ] && ! compgen -G "$temp/~nsu*" >/dev/null && break
        sleep 0.5
    done
    wineserver -w
    snapshot "$scratch/after"
    same "$scratch/before" "$scratch/after" files HKCU HKLM ||
        failed "the uninstall for $mode left the files or the registry changed"
    echo "install for $mode: installed, checked and removed"
done
# The snapshot's own wine calls leave a server that writes the registry
# into the prefix as it ends: let it end first.
wineserver -w
rm -rf "$scratch"
echo "installer test: all passed"
