#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nocturo.exe under wine on a private X server, driven as a user drives it:
# the window titled "Nocturo 1.2" with its toolbar, Encrypt through the
# picker and dialog 107, Decrypt back, and a second start handing its file
# to the first, files dropped on the window, the question a wrong password
# brings, and the viewer and the help page started as their types start by
# default. A screenshot of the screen
# is kept when a step fails.
#   windows_smoke.sh EMULATOR NOCTURO.EXE SCRATCH DROP_FILES.EXE
set -uo pipefail
emulator=$1 program=$2 scratch=$3 dropper=$4
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1
shot="$scratch/../smoke-failure.png"
rm -f "$shot"

if [ -z "${SMOKE_DISPLAY:-}" ]; then
    # Our own server and window manager, for the whole test.
    exec xvfb-run -a -s "-screen 0 1024x768x24" env SMOKE_DISPLAY=1 bash "$0" "$@"
fi
openbox >/dev/null 2>&1 &
wm=$!
# The registry as it was before the test's file types: run at the end and on
# any failure.
types_back() {
    [ -f "$scratch/types-back.reg" ] || return 0
    "$emulator" reg import "$(windows_path "$scratch/types-back.reg")" >/dev/null 2>&1
    if [ -f "$scratch/htm.reg" ]; then
        "$emulator" reg import "$(windows_path "$scratch/htm.reg")" >/dev/null 2>&1
    fi
    rm -f "$scratch/types-back.reg"
}
# Whatever was started here ends with the test, passed or failed.
trap 'types_back; kill $wm ${first:-} ${second:-} ${third:-} 2>/dev/null' EXIT

failed() {
    echo "FAIL: $*" >&2
    import -window root "$shot" 2>/dev/null && echo "screenshot: $shot" >&2
    exit 1
}
# The X window of a top-level titled exactly so, within 30 s. Searched
# again and again: one search dies of a window that goes while it looks.
await() {
    local id
    for _ in $(seq 1 60); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.5
    done
    failed "no window titled '$1'"
}
# Until that very window (title, X id) has gone.
gone() {
    for _ in $(seq 1 60); do
        xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$2" || return 0
        sleep 0.5
    done
    failed "the window '$1' stays"
}
# Types the password into dialog 107 and presses Validate (Tab from the edit).
answer_prompt() {
    local dialog
    dialog=$(await "Enter password") || exit 1
    xdotool windowactivate --sync "$dialog" 2>/dev/null
    sleep 0.5
    xdotool type --delay 30 "$1"
    xdotool key Tab space
    gone "Enter password" "$dialog"
}
# A Yes/No box: Tab moves from Yes to No.
answer_no() {
    local box
    box=$(await "Info") || exit 1
    xdotool windowactivate --sync "$box" 2>/dev/null
    sleep 0.5
    xdotool key Tab space
    gone "Info" "$box"
}
# The same box's Yes, its default button.
answer_yes() {
    local box
    box=$(await "Info") || exit 1
    xdotool windowactivate --sync "$box" 2>/dev/null
    sleep 0.5
    xdotool key space
    gone "Info" "$box"
}
# The open-file picker: the name typed into its name field.
pick() {
    local picker
    picker=$(await "Open") || exit 1
    xdotool windowactivate --sync "$picker" 2>/dev/null
    sleep 1
    xdotool type --delay 20 "$1"
    xdotool key Return
    gone "Open" "$picker"
}
# A click on toolbar button n (0, 1) of the main window.
press_button() {
    xdotool windowactivate --sync "$main" 2>/dev/null
    eval "$(xdotool getwindowgeometry --shell "$main")"
    # The toolbar sits at the top of the client area, buttons 23 pixels wide.
    xdotool mousemove --window "$main" $((12 + 23 * $1)) 12 click 1
}
windows_path() { echo "Z:${1//\//\\}"; }
# The "?" button, after the separator beside button 1: its label sits low
# in it.
press_help() {
    xdotool windowactivate --sync "$main" 2>/dev/null
    xdotool mousemove --window "$main" 63 20 click 1
}
# Drops the files (Windows paths) on the main window in one drop.
drop() { "$emulator" "$dropper" "Nocturo 1.2" "$@" || failed "files could not be dropped"; }

# Random bytes, under names that say nothing of a type: under one that
# promises text the window would take them for a wrong password's.
plain="$scratch/plain.dat"
head -c 5000 /dev/urandom >"$plain"
cp "$plain" "$scratch/original"
password='s3cret pass'

"$emulator" "$program" >"$scratch/first.log" 2>&1 &
first=$!
main=$(await "Nocturo 1.2") || exit 1
sleep 1

press_button 0
pick "$(windows_path "$plain")"
answer_prompt "$password"
answer_prompt "$password"
answer_no
[ -f "$plain.noc" ] || failed "Encrypt made no container"

rm "$plain"
press_button 1
pick "$(windows_path "$plain.noc")"
answer_prompt "$password"
answer_no
cmp -s "$scratch/original" "$plain" || failed "Decrypt did not restore the file"

# A second start with a container: the first instance takes it.
rm "$plain"
"$emulator" "$program" "$(windows_path "$plain.noc")" >"$scratch/second.log" 2>&1 &
second=$!
answer_prompt "$password"
answer_no
wait "$second" || failed "the second start ended with $?"
cmp -s "$scratch/original" "$plain" || failed "the handed-off container was not restored"
[ "$(xdotool search --onlyvisible --name '^Nocturo 1.2$' | wc -l)" -eq 1 ] ||
    failed "the second start opened a window of its own"

# A start while the window waits in its prompt: its request waits too, and
# is carried out once the command under way is over, never inside it; the
# start ends only when its request has been carried out.
other="$scratch/other.txt"
printf 'another file' >"$other"
rm "$plain"
press_button 0
pick "$(windows_path "$other")"
await "Enter password" >/dev/null || exit 1
"$emulator" "$program" "$(windows_path "$plain.noc")" >"$scratch/third.log" 2>&1 &
third=$!
sleep 3
[ "$(xdotool search --onlyvisible --name '^Enter password$' | wc -l)" -eq 1 ] ||
    failed "a prompt opened inside the prompt"
kill -0 "$third" 2>/dev/null || failed "a start during the prompt ended before its request ran"
answer_prompt "$password"
answer_prompt "$password"
answer_no
[ -f "$other.noc" ] || failed "the command under way did not finish"
answer_prompt "$password"
answer_no
for _ in $(seq 1 40); do
    kill -0 "$third" 2>/dev/null || break
    sleep 0.5
done
kill -0 "$third" 2>/dev/null && failed "the start during the prompt outlives its request"
wait "$third" || failed "the start during the prompt ended with $?"
cmp -s "$scratch/original" "$plain" || failed "the request held during the prompt was not carried out"

# A file dropped on the window is encrypted with no picker asked, a dropped
# container restored.
dropped="$scratch/dropped.dat"
head -c 3000 /dev/urandom >"$dropped"
cp "$dropped" "$scratch/dropped.original"
drop "$(windows_path "$dropped")"
answer_prompt "$password"
answer_prompt "$password"
answer_no
[ -f "$dropped.noc" ] || failed "a dropped file was not encrypted"
rm "$dropped"
drop "$(windows_path "$dropped.noc")"
answer_prompt "$password"
answer_no
cmp -s "$scratch/dropped.original" "$dropped" || failed "a dropped container was not restored"

# A password that restores random bytes where the name promises a JPEG: the
# window asks first, and No, the default, writes nothing.
photo="$scratch/photo.jpg"
{
    printf '\377\330\377\340\000\020JFIF\000\001\001\000\000\001\000\001\000\000'
    head -c 3000 /dev/urandom
} >"$photo"
drop "$(windows_path "$photo")"
answer_prompt "$password"
answer_prompt "$password"
answer_no
[ -f "$photo.noc" ] || failed "the photo was not encrypted"
rm "$photo"
drop "$(windows_path "$photo.noc")"
answer_prompt "not the password"
warning=$(await "Warning") || exit 1
xdotool windowactivate --sync "$warning" 2>/dev/null
sleep 0.5
xdotool key space
gone "Warning" "$warning"
answer_yes # "Operation aborted", with its one button
[ -e "$photo" ] && failed "what a wrong password restores was written"

# Two files in one drop, and a third dropped while the first one's prompt
# is up: each waits until the one before is done, never run inside it.
one="$scratch/one.txt" two="$scratch/two.txt" three="$scratch/three.txt"
printf 'the first' >"$one"
printf 'the second' >"$two"
printf 'the third' >"$three"
drop "$(windows_path "$one")" "$(windows_path "$two")"
await "Enter password" >/dev/null || exit 1
drop "$(windows_path "$three")"
sleep 2
[ "$(xdotool search --onlyvisible --name '^Enter password$' | wc -l)" -eq 1 ] ||
    failed "a dropped file's prompt opened inside another's"
files=("$one" "$two" "$three")
for i in 0 1 2; do
    answer_prompt "$password"
    answer_prompt "$password"
    answer_no
    [ -f "${files[i]}.noc" ] || failed "the dropped $(basename "${files[i]}") was not encrypted in turn"
    for later in "${files[@]:i+1}"; do
        [ -f "$later.noc" ] && failed "the dropped $(basename "$later") ran out of turn"
    done
done

# The viewer and the help page start with what their type does by default,
# which need not be "open": for these steps the restored file's type and
# .htm can only be viewed. The viewer's handler leaves a file beside the one
# it was given; the help's, one in the scratch folder.
htm='HKLM\Software\Classes\.htm'
if "$emulator" reg query "$htm" >/dev/null 2>&1; then
    "$emulator" reg export "$htm" "$(windows_path "$scratch/htm.reg")" /y >/dev/null 2>&1 ||
        failed "the association of .htm could not be saved"
fi
helped=$(windows_path "$scratch/help.opened")
cat >"$scratch/types.reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Classes\\.nocwinshown]
@="NocturoTest.WindowShown"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\NocturoTest.WindowShown\\shell]
@="view"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\NocturoTest.WindowShown\\shell\\view\\command]
@="C:\\\\windows\\\\system32\\\\cmd.exe /c echo %1>\\"%1.opened\\""

[-HKEY_LOCAL_MACHINE\\Software\\Classes\\.htm]

[HKEY_LOCAL_MACHINE\\Software\\Classes\\.htm]
@="NocturoTest.HelpShown"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\NocturoTest.HelpShown\\shell]
@="view"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\NocturoTest.HelpShown\\shell\\view\\command]
@="C:\\\\windows\\\\system32\\\\cmd.exe /c echo %1>\\"${helped//\\/\\\\}\\""
EOF
cat >"$scratch/types-back.reg" <<'EOF'
Windows Registry Editor Version 5.00

[-HKEY_LOCAL_MACHINE\Software\Classes\.nocwinshown]
[-HKEY_LOCAL_MACHINE\Software\Classes\NocturoTest.WindowShown]
[-HKEY_LOCAL_MACHINE\Software\Classes\.htm]
[-HKEY_LOCAL_MACHINE\Software\Classes\NocturoTest.HelpShown]
EOF
"$emulator" reg import "$(windows_path "$scratch/types.reg")" >/dev/null 2>&1 ||
    failed "the test's file types were not registered"
# Within the time a handler takes to start and write its file, which it
# makes before it writes.
appears() {
    for _ in $(seq 1 40); do
        [ -s "$1" ] && return 0
        sleep 0.5
    done
    return 1
}

shown="$scratch/picture.nocwinshown"
printf 'to be seen' >"$shown"
drop "$(windows_path "$shown")"
answer_prompt "$password"
answer_prompt "$password"
answer_no
[ -f "$shown.noc" ] || failed "the file to be viewed was not encrypted"
rm "$shown"
drop "$(windows_path "$shown.noc")"
answer_prompt "$password"
answer_yes
appears "$shown.opened" || failed "the viewer of a type that can only be viewed did not start"

press_help
appears "$scratch/help.opened" || failed "the help page, of a type that can only be viewed, did not open"
grep -q 'Nocturo\.htm' "$scratch/help.opened" || failed "the help opened $(cat "$scratch/help.opened")"
types_back

# Closed as a user closes it, which ends the program.
xdotool windowactivate --sync "$main" 2>/dev/null
xdotool key alt+F4
for _ in $(seq 1 60); do
    kill -0 "$first" 2>/dev/null || break
    sleep 0.5
done
kill -0 "$first" 2>/dev/null && failed "the program outlives its closed window"
wait "$first" || failed "the program ended with $?"
rm -rf "$scratch"
echo "window smoke test: all passed"
