#!/bin/sh
# The tool on real Linux serial drivers: a QEMU guest with a 16550 and FTDI USB adapters, udev
# and Debian's own kernel, the host's root read-only beneath it. BUILD is a build folder with
# the tool; each kernel's guest and layer are kept in BUILD/vm/RELEASE. RELEASES names the
# Debian releases whose kernels the guest runs, "bookworm trixie" (6.1 and 6.12) unless given:
# the first runs every scenario, the others those that depend on the driver (the frames, the
# close, the gadgets). SCENARIOS, for development, names some of the scenario files
# (scripts/vm/scenario-NAME.sh) to run alone on each kernel, in that order.
set -eu
[ "$#" -ge 1 ] || { echo "usage: [RELEASES=...] $0 BUILD [SCENARIOS...]" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
vm=$top/scripts/vm
build=$(realpath "$1")
shift
releases=${RELEASES:-bookworm trixie}
# The gadgets before the tests, which run beside every device; ModemManager and brltty last,
# which no other scenario is to meet.
every="lines returns gadgets tests modem"
onDriver="lines gadgets"

# Runs the check on each release's kernel in turn, and says each one's time and outcome.
eachKernel() {
    first=1
    failed=""
    summary=""
    for release in $releases; do
        scenarios=${*:-$every}
        [ "$first" -eq 1 ] || scenarios=${*:-$onDriver}
        first=0
        echo "== the guest on $release's kernel: $scenarios"
        began=$(date +%s)
        # shellcheck disable=SC2086 # one word a scenario file
        if RELEASES=$release "$0" "$build" $scenarios; then outcome=ok; else outcome=FAIL failed="$failed $release"; fi
        summary="$summary$outcome $release's kernel ($scenarios): $(($(date +%s) - began)) s
"
    done
    printf '== each kernel\n%s' "$summary"
    [ -z "$failed" ]
}
case $releases in
*" "*)
    eachKernel "$@"
    exit
    ;;
esac
release=$releases
chosen=${*:-$every}
# Whether the scenario file NAME is among those this run chose.
chose() { case " $chosen " in *" $1 "*) return 0 ;; esac; return 1; }
# The files the guest's script is made of, in the arguments from here on.
set -- "$vm/guest-lib.sh"
for name in $chosen; do
    [ -f "$vm/scenario-$name.sh" ] || { echo "no scenario file $vm/scenario-$name.sh" >&2; exit 2; }
    case "$name" in gadgets | modem) case " $* " in *" $vm/gadget.sh "*) ;; *) set -- "$@" "$vm/gadget.sh" ;; esac ;; esac
    set -- "$@" "$vm/scenario-$name.sh"
done
[ -x "$build/kestrow-restore" ] || { echo "$build has no kestrow-restore" >&2; exit 2; }
start=$(date +%s)
work=$build/vm/$release
"$vm/prepare.sh" "$work" "$release"
echo "the guest runs $(sed -n 's/^linux-image-\([^ ]*\) .*/\1/p' "$work/ready") from $release, this machine's udev"
# The USB chips' model, for the gadgets in the guest, which runs the host's own libraries. Put
# in place by a rename, so that a model still running in another kernel's guest keeps its own.
gcc -O2 -Wall -Wextra -Werror -pthread -o "$build/vm/chipgadget.new" "$vm/chipgadget.c"
mv -f "$build/vm/chipgadget.new" "$build/vm/chipgadget"
results=$(mktemp -d)

# The scenarios, then the guest's word that it came to their end.
{
    cat "$@"
    echo "scenario end"
} | sed -e "s|@BUILD@|$build|" -e "s|@VM@|$vm|" >"$results/scenario.sh"
touch "$results/report"
echo "/dev/ttyS0 /dev/ttyUSB0" >"$results/expected-nodes"
# What the guest needs of this machine's folders: the build, the tests' sources and this rig.
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
echo "$top $source $build" >"$results/host-folders"
# Three adapters, each on a USB port and a file of its own; the first is plugged in at the start.
# A removed adapter lets go of its chardev only some time after QEMU has removed it: each adapter
# has two, on the same file, and one put back at once takes the other.
adapter() {
    echo "{\"driver\": \"usb-serial\", \"id\": \"$1\", \"bus\": \"xhci.0\", \"port\": \"${1#adapter}\",
           \"serial\": \"KESTROW${1#adapter}\", \"chardev\": \"$2\"}"
}
chardevs=""
for id in adapter1 adapter2 adapter3; do
    for chardev in "$id" "$id-again"; do
        chardevs="$chardevs -chardev file,id=$chardev,path=$results/$id.out,append=on"
    done
done
booted=$(date +%s)
"$vm/boot.sh" "$work" "$results" \
    -chardev "file,id=uart,path=$results/ttyS0.out" -device isa-serial,chardev=uart \
    -device qemu-xhci,id=xhci \
    $chardevs \
    -device usb-serial,id=adapter1,bus=xhci.0,port=1,serial=KESTROW1,chardev=adapter1 \
    -qmp "unix:$results/qmp.sock,server=on,wait=off" -msg timestamp=on \
    -trace serial_update_parameters -trace serial_write \
    -trace usb_serial_set_data -trace usb_serial_set_baud \
    -D "$results/trace.log" &
guest=$!

# A guest that hangs is stopped once it has run this long, several times what a run takes.
limit=1800
deadline=$((booted + limit))
# Waits for a file of the guest's, or for the guest's end.
arrives() {
    until [ -e "$results/$1" ]; do
        kill -0 "$guest" 2>/dev/null || return 1
        if [ "$(date +%s)" -ge "$deadline" ]; then
            echo "the guest ran for $limit s without an end: stopped"
            kill "$guest"
            return 1
        fi
        sleep 0.05
    done
}
qmp() { python3 "$vm/qmp.py" "$results/qmp.sock" "$@" | tail -n 1; }
# The guest asks for the host's hand on its hardware in ask-N, and waits for done-N.
asked=1
while arrives "ask-$asked"; do
    read -r action id count <"$results/ask-$asked"
    case $action in
    unplug) qmp device_del "{\"id\": \"$id\"}" >/dev/null ;;
    plug) qmp device_add "$(adapter "$id" "$(cat "$results/$id.chardev" 2>/dev/null || echo "$id")")" >/dev/null ;;
    replug)
        other=$id-again
        [ "$(cat "$results/$id.chardev" 2>/dev/null)" = "$other" ] && other=$id
        qmp device_del "{\"id\": \"$id\"}" device_add "$(adapter "$id" "$other")" >>"$results/replug-ms"
        echo "$other" >"$results/$id.chardev"
        ;;
    # Answered once ADAPTER's line has brought COUNT commands in all, or after 10 s: a pull
    # right after a click would take bytes still on their way.
    arrived)
        waited=0
        while [ "$(stat -c %s "$results/$id.out" 2>/dev/null || echo 0)" -lt $((13 * count)) ] &&
            [ "$waited" -lt 200 ]; do
            sleep 0.05
            waited=$((waited + 1))
        done
        ;;
    # Answered with the number of whole commands ADAPTER's line has brought.
    count) echo $(($(stat -c %s "$results/$id.out" 2>/dev/null || echo 0) / 13)) >"$results/counted" ;;
    esac
    [ ! -e "$results/counted" ] || mv "$results/counted" "$results/done-$asked"
    touch "$results/done-$asked"
    asked=$((asked + 1))
done
wait "$guest" || echo "QEMU ended with status $?"
echo "the guest ran for $(($(date +%s) - booted)) s, $((booted - start)) s went to its preparation"
# The scenarios the guest is to run, read from the script it runs: each `scenario NAME`, and for
# `scenario "$VAR"` every word of the loop `for VAR in WORDS; do` that sets it. A form this does
# not know gives a name that never begins, and a scenario begun under a name not here fails too.
expected=$(awk '
    /^ *for [a-z_]+ in .*; do$/ { variable = $2; sub(/^ *for [a-z_]+ in /, ""); sub(/; do$/, ""); loop[variable] = $0 }
    $1 == "scenario" && NF == 2 && $2 != "end" {
        name = $2
        if (name ~ /^"\$[a-z_]+"$/ && (substr(name, 3, length(name) - 3) in loop))
            name = loop[substr(name, 3, length(name) - 3)]
        print name
    }' "$results/scenario.sh")
# Each scenario the guest was to run, with its time: ok only once it wrote its ok line, with no
# failure while it ran.
awk -v scenarios="$expected" '
    $1 == "scenario" { if (current != "") took[current] = $3 - began; current = $2; began = $3 }
    $1 == "failed:" { failures[current]++ }
    $1 == "ok" { ok[$2] = 1 }
    END {
        count = split(scenarios, names)
        for (i = 1; i <= count; i++) {
            name = names[i]
            if (name in took) {
                problems = (failures[name] ? ", " failures[name] " failed" : "") (name in ok ? "" : ", no ok line")
                print (problems == "" ? "ok  " : "FAIL") " " name ": " took[name] " s" problems
            } else
                print "FAIL " name ": " (name == current ? "never ended" : "never began")
            listed[name] = 1
        }
        for (name in took)
            if (!(name in listed) && name != "end")
                print "FAIL " name ": ran, but is not among the scenarios the host reads from the script"
    }' "$results/report" | tee "$results/scenarios"

fail=0
# Prints DESCRIPTION as passed or failed by COMMAND.
check() {
    description=$1
    shift
    if "$@"; then echo "ok   $description"; else echo "FAIL $description"; fail=1; fi
}
# Whether FILE holds exactly COUNT restore commands and nothing else.
commands() { [ "$(cat "$results/$1")" = "$(printf 'kestrow:RSTOR%.0s' $(seq "$2"))" ]; }
# Whether SCENARIO ran to its end, and nothing failed under AREA, the scenario's own name unless
# given: a scenario that never ran or never ended passes nothing.
passed() { grep -qx "ok $1" "$results/report" && ! grep -q "^failed: ${2:-$1} " "$results/report"; }
ranAll() {
    ! grep -q '^FAIL' "$results/scenarios" && grep -q '^scenario end' "$results/report" &&
        ! grep -q '^failed: guest' "$results/report"
}
traced() {
    for text in "$@"; do grep -q "$text" "$results/trace.log" || return 1; done
}
# The line numbers of the first time the 16550's line control register got each value.
firstSet() { grep -n -m 1 "serial_write write addr 0x03 val $1\$" "$results/trace.log" | cut -d: -f1; }
markBeforeSpace() { mark=$(firstSet 0x2b) space=$(firstSet 0x3b) && [ -n "$mark" ] && [ "$mark" -lt "${space:-0}" ]; }
closedAfterAll() {
    [ "$(python3 "$vm/trace-close.py" "$results/trace.log" "baudrate=1200 parity='O' data=7 stop=2" 2>/dev/null)" = 260 ]
}
# Whether the 16550's line control register was never set with its break bit (6) alone, without
# the divisor latch (7) that the kernel's probe at boot sets beside it. A drain that asks TCSBRK
# with 0 instead of 1 sends a break of 250 ms at every close.
sentNoBreak() { ! grep -Eq 'serial_write write addr 0x03 val 0x[4-7][0-9a-f]$' "$results/trace.log"; }
together() {
    passed together && [ "$(wc -l <"$results/replug-ms")" -eq 5 ] &&
        [ "$(sort -n "$results/replug-ms" | tail -n 1)" -le 50 ]
}
listShows() {
    grep -qs '^Com2: ttyS0 · built-in port | /dev/ttyS0 |' "$results/list.out" &&
        grep -s '^Com1: ttyUSB0 · QEMU USB SERIAL |' "$results/list.out" |
        grep -q 'by-id/usb-QEMU_QEMU_USB_SERIAL_KESTROW1-if00-port0 .*Serial number: KESTROW1 | VID:PID: 0403:6001'
}
refusedByName() {
    grep -qs '^/tmp/uart-only/ttyS0 is in use by lineterm (pid [0-9]*)$' "$results/held-16550.out" &&
        grep -qs '^/tmp/adapter-only/ttyUSB0 is in use by lineterm (pid [0-9]*)$' "$results/held-adapter.out"
}
newcomerNumbered() { passed numbers adapters && commands adapter3.out 1; }
openedAtChange() { passed change && commands adapter2.out 2; }
testsPassed() { passed tests && grep -qx 'tests 0' "$results/report"; }
# The output of each test that failed, as ctest --output-on-failure gave it, and ctest's summary.
failingTests() {
    awk '/^ +Start +[0-9]+: / { shown = 0; next }
        /^ *[0-9]+\/[0-9]+ Test +#/ { shown = $0 !~ / Passed / }
        /% tests passed/ { shown = 1 }
        shown' "$results/ctest.log"
}
endedWell() { ranAll && ! grep '^ended' "$results/report" | grep -qv 'ended 0'; }

check "the guest ran every scenario and did all it asked of the host" \
    ranAll
# Only the checks of the scenario files this run chose.
if chose lines; then
    check "Open and Restore at the defaults sent the 13 bytes to Com1, the adapter, and none to the 16550 beside it" \
        passed defaults
    check "both devices opened at every frame, the driver's read-back agreeing, and let go after each close" \
        passed frames
    check "QEMU's 16550 was set to 9600,e,7,1 and to 1200,o,7,2" \
        traced 'baudrate=9600 parity=.E. data=7 stop=1' 'baudrate=1200 parity=.O. data=7 stop=2'
    check "QEMU's FTDI adapter was set to 9600,e,7,1 and to 1200,o,7,2" \
        traced 'baud rate 9600$' 'parity E, data bits 7, stop bits 1' 'baud rate 1200$' 'parity O, data bits 7, stop bits 2'
    check "mark and space parity reached the 16550 the right way round" \
        markBeforeSpace
    check "6 data bits were refused on the FTDI adapter" \
        passed frames six-bits
    check "at 1200 baud, on a line that took nothing for 3 s, the close restored the old settings only once all 260 queued bytes were out" \
        closedAfterAll
    check "no close sent a break on the 16550: its drain waits for the transmitter without one" \
        sentNoBreak
    check "the 16550 got 25 commands: one at each of five frames and 20 queued at 1200 baud" \
        commands ttyS0.out 25
    check "the list shows the 16550 as a built-in port and the adapter as udev knows it" \
        listShows
    check "the 16550 and the adapter, held by another program, were refused with its name" \
        refusedByName
fi
if chose returns; then
    check "the adapter pulled out and put back 20 times while open: let go and opened again each time" \
        passed returns cycle
    check "out and in within 50 ms, 5 times: opened again each time" \
        together
    check "out and in while the tool was stopped, 3 times: opened again each time, under a new name" \
        passed stopped
    check "a second adapter kept its number, and a third under the first's name took a number of its own" \
        newcomerNumbered
    check "a return that only root could open was opened at udev's change, for a dialout member" \
        openedAtChange
fi
if chose lines && chose returns; then
    check "the first adapter got 32 commands: three frames, and one after each of its 28 returns and its last" \
        commands adapter1.out 32
fi
if chose tests; then
    check "the unit, pty and widget tests pass beside real serial devices" \
        testsPassed
    check "no test opened a serial device of the guest's while they ran" \
        passed tests opens
fi
check "every run of the tool ended with status 0" \
    endedWell
if chose gadgets; then . "$vm/gadget-checks.sh"; fi
if chose modem; then . "$vm/modem-checks.sh"; fi
echo "the check took $(($(date +%s) - start)) s"
if [ "$fail" -eq 0 ]; then
    rm -rf "$results"
    exit 0
fi
echo "== report"
cat "$results/report"
for file in guest.log tool.log; do
    echo "== the end of $file"
    tail -n 40 "$results/$file" 2>/dev/null || true
done
if [ -e "$results/ctest.log" ] && ! grep -q '^tests 0$' "$results/report"; then
    echo "== the tests that failed in the guest"
    failingTests
fi
echo "the results are kept in $results"
exit 1
