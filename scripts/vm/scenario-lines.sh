#!/bin/sh
# In the guest: the real program under Xvfb on a 16550 (Com1, ttyS0) and an FTDI adapter
# (Com2, ttyUSB0), driven with xdotool. The host reads what reached each line and the frames
# QEMU's devices were set to. BUILD is the host's build folder, which the guest sees as is.
set -u
build=@BUILD@
report=/mnt/results/report
say() { echo "$*" >>"$report"; }

Xvfb :7 -nolisten tcp -noreset -nolock 2>/dev/null &
xvfb=$!
export DISPLAY=:7 QT_QPA_PLATFORM=xcb
timeout 60 sh -c 'until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done' || say "Xvfb did not start"

# Starts the tool, waits for its window, and gives the window's id.
start() {
    "$build/kestrow-restore" 2>>/mnt/results/tool.log &
    app=$!
    window=$(timeout 60 xdotool search --sync --onlyvisible --name KestrowII | head -n 1)
}
stop() {
    kill -TERM "$app"
    wait "$app"
    say "ended $?"
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
openCom() { click 124 44; }
restore() { click 248 44; }
# Focus starts on the selector: Down picks the next entry, two Tabs reach the settings.
chooseSecond() { xdotool key --window "$window" Down; }
typeSettings() {
    xdotool key --window "$window" Tab Tab ctrl+a
    xdotool type --window "$window" "$1"
}
# The box of a failed open has the window's title too.
boxShows() { timeout 30 sh -c "until [ \$(xdotool search --onlyvisible --name KestrowII | wc -l) -ge 2 ]; do sleep 0.1; done"; }

say "scenario lines"
start
openCom; restore; openCom
stop

start
chooseSecond
typeSettings 9600,e,7,1
openCom; restore; openCom
stop

start
typeSettings 1200,o,7,2
openCom; restore; openCom
stop

start
chooseSecond
typeSettings 115200,n,6,1
openCom
if boxShows; then say "6 data bits refused"; else say "6 data bits not refused"; fi
xdotool key Return
restore
stop


# The adapter pulled out while the port is open, and put back, by the host through QMP, which
# waits for each mark the guest leaves here. The port lets go, and opens the adapter again by
# itself once udev has it back.
holds() {
    for descriptor in /proc/"$app"/fd/*; do
        [ "$(readlink "$descriptor")" = /dev/ttyUSB0 ] && return 0
    done
    return 1
}
releases() { ! holds; }
within30s() {
    deadline=$(($(date +%s) + 30))
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}
start
chooseSecond
openCom
for cycle in $(seq "$(cat /mnt/results/cycles)"); do
    within30s holds || say "cycle $cycle: not open"
    touch "/mnt/results/open-$cycle"
    within30s releases || say "cycle $cycle: the line was not let go"
    restore
    touch "/mnt/results/away-$cycle"
    within30s holds || say "cycle $cycle: not opened again"
    restore
done
touch /mnt/results/cycles-done
stop
kill "$xvfb"

# What the list shows of the devices, as udev knows them.
"$build/tests/support/openprobe" /dev /sys list >/mnt/results/list.out 2>&1

# Another program with the 16550 open, under a name of its own: the serial logic, driven as the
# window drives it, refuses Com1 and names it.
cp "$(command -v sleep)" /tmp/lineterm
/tmp/lineterm 600 3<>/dev/ttyS0 &
holder=$!
"$build/tests/support/openprobe" /dev /sys >/mnt/results/held.out 2>&1
kill "$holder"

# The unit, pseudo-terminal and widget tests, with real serial devices present beside their
# own: none may read the machine's devices in place of its own tree.
cd "$build" && ctest -j 2 -LE soak -E 'EndToEnd|ScreenReader|Wayland|Packaging' >/mnt/results/ctest.log 2>&1
say "tests $?"
