#!/bin/sh
# What the guest's scenarios share: the real program under Xvfb, driven with xdotool, and the
# host's hand on the guest's hardware. BUILD is the host's build folder, which the guest sees as
# is, as it sees the rig's own folder VM; the host reads what reached each line and the frames
# QEMU's devices were set to.
set -u
build=@BUILD@
vm=@VM@
results=/mnt/results
report=$results/report
say() { echo "$*" >>"$report"; }
# A failure, under the AREA the host checks it in.
fail() { say "failed: $*"; }
# Where a scenario begins, for the host to tell how long each took.
scenario() { say "scenario $1 $(date +%s)"; }
# A scenario's last word, after its last check: the host counts a scenario ok only with it, and
# with no failure while it ran.
scenarioOk() { say "ok $1"; }
# Ends the scenarios where none can go on, as without the tool or its window: the host finds
# the rest missing.
giveUp() {
    fail guest "$1"
    exit 1
}
[ -x "$build/kestrow-restore" ] || giveUp "the guest has no $build/kestrow-restore"

Xvfb :7 -nolisten tcp -noreset -nolock 2>/dev/null &
xvfb=$!
export DISPLAY=:7 QT_QPA_PLATFORM=xcb
timeout 60 sh -c 'until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done' || giveUp "Xvfb did not start"

# Whether a command succeeds within SECONDS, asked again every 50 ms.
within() {
    deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# The host does ACTION (plug, unplug or replug, and an adapter) through QMP and answers.
asked=0
ask() {
    asked=$((asked + 1))
    echo "$*" >"$results/asking"
    mv "$results/asking" "$results/ask-$asked"
    within 30 test -e "$results/done-$asked" || fail guest "the host did not $*"
}

# A restore whose command has reached ADAPTER's far end before the scenario goes on.
restoreArrivedAt() {
    ask count "$1"
    before=$(cat "$results/done-$asked")
    restore
    ask arrived "$1" $((before + 1))
}

# udev's link to a USB adapter, by the serial number QEMU gave it.
adapterLink() { echo "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_$1-if00-port0"; }
# The node a USB adapter has, once udev has named it.
adapterNode() {
    timeout 30 udevadm wait "$(adapterLink "$1")" && udevadm settle && readlink -f "$(adapterLink "$1")"
}

# Starts the tool (as the user that AS names, root if none), waits for its window, and gives
# the window's id.
as=""
start() {
    $as "$build/kestrow-restore" 2>>"$results/tool.log" &
    app=$!
    window=$(timeout 60 xdotool search --sync --onlyvisible --name KestrowII | head -n 1)
    [ -n "$window" ] || giveUp "the tool's window did not show"
}
stop() {
    kill -TERM "$app"
    wait "$app"
    say "ended $?"
}
# Clicks at X Y of the window, with xdotool's click options after them (--repeat N, --delay MS).
click() {
    x=$1 y=$2
    shift 2
    xdotool mousemove --window "$window" "$x" "$y" click "$@" 1
}
openCom() { click 124 44; }
restore() { click 248 44 "$@"; }
typeSettings() {
    click 52 57
    xdotool key --window "$window" ctrl+a
    xdotool type --window "$window" "$1"
}
# From the settings, two steps back reach the selector, whose first entry is Com1.
chooseCom() {
    click 52 57
    xdotool key --window "$window" shift+Tab shift+Tab Home
    [ "$1" -gt 1 ] && xdotool key --window "$window" --repeat $(($1 - 1)) Down
}
# The box of a failed open has the window's title too.
boxShows() { within 30 sh -c '[ $(xdotool search --onlyvisible --name KestrowII | wc -l) -ge 2 ]'; }
dismissBox() { xdotool key Return; }

# The inode of the node the tool holds open under PATH, even once the node is removed; none
# while it holds nothing there. A device that came back is a node of its own.
heldNode() {
    for descriptor in /proc/"$app"/fd/*; do
        case $(readlink "$descriptor") in
        "$1" | "$1 (deleted)")
            stat -L -c %i "$descriptor"
            return 0
            ;;
        esac
    done
    return 1
}
holds() { heldNode "$1" >/dev/null; }
releases() { ! holds "$1"; }
# Whether the tool holds the adapter of serial number SERIAL under the node udev gave it now,
# and that node is another than the inode BEFORE: the adapter may come back under another name.
holdsAdapterAnew() {
    held=$(heldNode "$(readlink -f "$(adapterLink "$1")")") &&
        [ "$held" != "$2" ]
}
# One click of each: open, restore, close; then the line let go once its output is out.
sendOnce() {
    openCom
    within 30 holds "$1" || fail "$area" "$1 did not open"
    restore
    openCom
    within 30 releases "$1" || fail "$area" "$1 was not let go"
}
