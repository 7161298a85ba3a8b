#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nocturo.exe under wine on a private X server, driven as a user drives it:
# the window titled "Nocturo 1.2" with its toolbar, Encrypt through the
# picker and dialog 107, Decrypt back, and a second start handing its file
# to the first, files dropped on the window, the question a wrong password
# brings and the search of similar passwords after it, the bar's keys, a
# picker that is typed a path too long, a name too long for a container, a
# job stopped with Escape, the viewer and the help page started as their
# types start by default or told of when nothing starts them, and the
# window at twice the usual DPI. A screenshot of the screen is kept when a
# step fails.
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
desktop_key='HKCU\Control Panel\Desktop'
# The usual DPI again, for the tests after this one.
dpi_back() { "$emulator" reg delete "$desktop_key" /v LogPixels /f >/dev/null 2>&1; }
# Whatever was started here ends with the test, passed or failed.
trap 'types_back; dpi_back; kill $wm ${first:-} ${second:-} ${third:-} ${fourth:-} 2>/dev/null' EXIT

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
# Types the password into dialog 107 and presses Validate (Tab from the edit
# reaches the eye first, then Validate).
answer_prompt() {
    local dialog
    dialog=$(await "Enter password.*") || exit 1
    xdotool windowactivate --sync "$dialog" 2>/dev/null
    sleep 0.5
    xdotool type --delay 30 "$1"
    xdotool key Tab Tab space
    gone "Enter password.*" "$dialog"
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
# The "?" button, after the separator beside button 1.
press_help() {
    xdotool windowactivate --sync "$main" 2>/dev/null
    xdotool mousemove --window "$main" 82 12 click 1
}
# Keys pressed in the main window.
keys() {
    xdotool windowactivate --sync "$main" 2>/dev/null
    sleep 0.3
    xdotool key --delay 100 "$@"
}
# An error box, dismissed; then no second one within a few seconds.
one_error() {
    local box
    box=$(await "Error") || exit 1
    xdotool windowactivate --sync "$box" 2>/dev/null
    sleep 0.5
    xdotool key space
    gone "Error" "$box"
    sleep 3
    if xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1; then
        failed "$1"
    fi
}
# A file at a path of the given length in characters, as Windows spells it
# (Z: and the Linux path).
file_of_length() {
    local folder="$scratch/$(printf 'd%.0s' $(seq 1 100))"
    mkdir -p "$folder"
    local name
    name=$(printf 'f%.0s' $(seq 1 $(($1 - 2 - ${#folder} - 1))))
    printf 'x' >"$folder/$name"
    echo "$folder/$name"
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
eval "$(xdotool getwindowgeometry --shell "$main")"
usual_width=$WIDTH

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
await "Enter password.*" >/dev/null || exit 1
"$emulator" "$program" "$(windows_path "$plain.noc")" >"$scratch/third.log" 2>&1 &
third=$!
sleep 3
[ "$(xdotool search --onlyvisible --name '^Enter password' | wc -l)" -eq 1 ] ||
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

# A window whose process is stopped answers nothing: a start waits a few
# seconds for it, then opens a window of its own with its container.
owner=$(xdotool getwindowpid "$main") || failed "the window names no process"
rm "$plain"
kill -STOP "$owner"
started=$SECONDS
"$emulator" "$program" "$(windows_path "$plain.noc")" >"$scratch/fourth.log" 2>&1 &
fourth=$!
answer_prompt "$password"
answer_no
kill -CONT "$owner"
[ $((SECONDS - started)) -lt 25 ] || failed "a start waited $((SECONDS - started)) s for a stopped window"
cmp -s "$scratch/original" "$plain" || failed "the start past a stopped window did not restore its container"
own=$(xdotool search --onlyvisible --name '^Nocturo 1.2$' | grep -vx "$main" | head -n 1)
[ -n "$own" ] || failed "the start past a stopped window opened none of its own"
xdotool windowactivate --sync "$own" 2>/dev/null
sleep 0.5
xdotool key ctrl+q
wait "$fourth" || failed "the start past a stopped window ended with $?"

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
# window asks first, and No, the default, writes nothing. The photo has its
# tables of small numbers before the scan, as a camera's has: what the right
# password restores looks right to a search.
photo="$scratch/photo.jpg"
{
    printf '\377\330\377\340\000\020JFIF\000\001\001\000\000\001\000\001\000\000'
    for _ in $(seq 1 40); do printf '\001\002\003\004\005\006\007\010\011\012'; done
    head -c 3000 /dev/urandom
} >"$photo"
cp "$photo" "$scratch/photo.original"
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
answer_no  # "Search similar passwords?"
answer_yes # "Operation aborted", with its one button
[ -e "$photo" ] && failed "what a wrong password restores was written"

# A typo of the password: after No the search of similar passwords finds it
# under the job's progress panel, names it, and restores with it on Yes.
drop "$(windows_path "$photo.noc")"
answer_prompt "s3cret pss"
warning=$(await "Warning") || exit 1
xdotool windowactivate --sync "$warning" 2>/dev/null
sleep 0.5
xdotool key space
gone "Warning" "$warning"
answer_yes # "Search similar passwords?"
answer_yes # the password found: restore with it?
answer_no  # "Launch default viewer ?"
cmp -s "$scratch/photo.original" "$photo" || failed "the password the search found did not restore the photo"

# Two files in one drop share one password and one closing question; a
# third dropped while their prompt is up waits until they are done, never
# run inside it.
one="$scratch/one.txt" two="$scratch/two.txt" three="$scratch/three.txt"
printf 'the first' >"$one"
printf 'the second' >"$two"
printf 'the third' >"$three"
drop "$(windows_path "$one")" "$(windows_path "$two")"
await "Enter password .* 2 files" >/dev/null || failed "the prompt of a drop does not say how many files"
drop "$(windows_path "$three")"
sleep 2
[ "$(xdotool search --onlyvisible --name '^Enter password' | wc -l)" -eq 1 ] ||
    failed "a dropped file's prompt opened inside another's"
answer_prompt "$password"
answer_prompt "$password"
answer_no
[ -f "$one.noc" ] && [ -f "$two.noc" ] || failed "the two files of one drop were not both encrypted"
[ -f "$three.noc" ] && failed "the later drop ran before the first was done"
answer_prompt "$password"
answer_prompt "$password"
answer_no
[ -f "$three.noc" ] || failed "the later drop was not encrypted in turn"

# A start with files that are no containers encrypts them, as a drop does:
# the two of one start under one password, the running window taking them.
first_plain="$scratch/started one.txt" second_plain="$scratch/started-two.txt"
printf 'started first' >"$first_plain"
printf 'started second' >"$second_plain"
"$emulator" "$program" "$(windows_path "$first_plain")" "$(windows_path "$second_plain")" \
    >"$scratch/plain-start.log" 2>&1 &
plain_start=$!
answer_prompt "$password"
answer_prompt "$password"
answer_no
wait "$plain_start" || failed "the start with plain files ended with $?"
[ -f "$first_plain.noc" ] && [ -f "$second_plain.noc" ] ||
    failed "a start with plain files did not encrypt both"

# The bar's keys: Ctrl+E encrypts through the picker, Ctrl+D restores, and
# Tab, Tab and Space reach the Decrypt button and press it.
keyed="$scratch/keyed.txt"
printf 'typed at the keyboard' >"$keyed"
cp "$keyed" "$scratch/keyed.original"
keys ctrl+e
pick "$(windows_path "$keyed")"
answer_prompt "$password"
answer_prompt "$password"
answer_yes
[ -f "$keyed.noc" ] && [ ! -e "$keyed" ] || failed "Ctrl+E did not encrypt"
keys ctrl+d
pick "$(windows_path "$keyed.noc")"
answer_prompt "$password"
answer_no
cmp -s "$scratch/keyed.original" "$keyed" || failed "Ctrl+D did not restore"
rm "$keyed"
keys Tab Tab space
pick "$(windows_path "$keyed.noc")"
# One prompt only: it was Decrypt.
answer_prompt "$password"
answer_no
cmp -s "$scratch/keyed.original" "$keyed" || failed "Tab, Tab and Space did not reach Decrypt"

# While a picker is up the window starts nothing else. A path typed into it
# longer than any the program takes crashes nothing and is refused, even
# where what the picker's box takes of it names a file.
longest=$(file_of_length 259)
press_button 0
picker=$(await "Open") || exit 1
xdotool mousemove --window "$main" 35 12 click 1
sleep 1
[ "$(xdotool search --onlyvisible --name '^Open$' | wc -l)" -eq 1 ] ||
    failed "a second picker opened over the first"
xdotool windowactivate --sync "$picker" 2>/dev/null
sleep 1
xdotool type --delay 5 "$(windows_path "$longest")$(printf 'x%.0s' $(seq 1 41))"
xdotool key Return
gone "Open" "$picker"
box=$(await "Info") || exit 1
kill -0 "$first" 2>/dev/null || failed "the program ended when a long path was typed into its picker"
xdotool windowactivate --sync "$box" 2>/dev/null
xdotool key space
gone "Info" "$box"
[ "$(xdotool search --onlyvisible --name '^Enter password' | wc -l)" -eq 0 ] ||
    failed "a path too long for the program went on to the password"

# A file whose container's name would be too long for the format is refused
# before any password is asked.
too_long=$(file_of_length 252)
drop "$(windows_path "$too_long")"
box=$(await "Error") || exit 1
[ "$(xdotool search --onlyvisible --name '^Enter password' | wc -l)" -eq 0 ] ||
    failed "a password was asked for a name the format cannot hold"
xdotool windowactivate --sync "$box" 2>/dev/null
xdotool key space
gone "Error" "$box"
[ ! -e "$too_long.noc" ] || failed "a container was made under a name too long"

# Escape stops a job under way: no output is left, the file is as it was.
large="$scratch/large.bin"
truncate -s 2G "$large"
drop "$(windows_path "$large")"
answer_prompt "$password"
answer_prompt "$password"
sleep 1.5
keys Escape
box=$(await "Info") || exit 1
[ ! -e "$large.noc" ] || failed "Escape left the container of the job it stopped"
ls -A "$scratch" | grep -q '^\.nocturo-' && failed "Escape left a temporary behind"
[ "$(stat -c %s "$large")" -eq $((2 << 30)) ] || failed "the stopped job's file changed"
xdotool windowactivate --sync "$box" 2>/dev/null
xdotool key space
gone "Info" "$box"
rm -f "$large"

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
rm "$scratch/help.opened"
keys F1
appears "$scratch/help.opened" || failed "F1 did not open the help page"

# A file no program takes: the program's one box says the viewer failed,
# not the system's as well. A help page no program takes shows in a window
# of the program's own, and no box says anything.
odd="$scratch/odd.nocturo-smoke-type"
printf 'nobody views this' >"$odd"
drop "$(windows_path "$odd")"
answer_prompt "$password"
answer_prompt "$password"
answer_no
rm "$odd"
drop "$(windows_path "$odd.noc")"
answer_prompt "$password"
answer_yes
one_error "a second box said the viewer failed"
printf 'Windows Registry Editor Version 5.00\n\n[-HKEY_LOCAL_MACHINE\\Software\\Classes\\.htm]\n' \
    >"$scratch/no-htm.reg"
"$emulator" reg import "$(windows_path "$scratch/no-htm.reg")" >/dev/null 2>&1 ||
    failed "the association of .htm could not be removed"
keys F1
help=$(await "Nocturo help") || exit 1
sleep 3
if xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1; then
    failed "a box said the help page could not be opened, which the program showed"
fi
xdotool windowactivate --sync "$help" 2>/dev/null
sleep 0.3
xdotool key Escape
gone "Nocturo help" "$help"
types_back

# Closed with Ctrl+Q, which ends the program.
keys ctrl+q
for _ in $(seq 1 60); do
    kill -0 "$first" 2>/dev/null || break
    sleep 0.5
done
kill -0 "$first" 2>/dev/null && failed "the program outlives its closed window"
wait "$first" || failed "the program ended with $?"

# On a screen of twice the usual DPI, the window is twice as large and its
# icons are drawn at twice their size. A session reads the DPI as it starts.
"$emulator" reg add "$desktop_key" /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1 ||
    failed "the DPI could not be set"
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
"$emulator" "$program" >"$scratch/fourth.log" 2>&1 &
fourth=$!
main=$(await "Nocturo 1.2") || exit 1
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" -ge $((2 * usual_width - 16)) ] ||
    failed "at 192 DPI the window is $WIDTH pixels wide, at 96 $usual_width"
icons=$(xprop -id "$main" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
[ "$icons" = "Icon (32 x 32) Icon (64 x 64) " ] || failed "at 192 DPI the icons are $icons"
keys ctrl+q
wait "$fourth" || failed "the program at 192 DPI ended with $?"
dpi_back
rm -rf "$scratch"
echo "window smoke test: all passed"
