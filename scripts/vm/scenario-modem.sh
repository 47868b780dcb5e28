# ModemManager and brltty as Debian 12 runs them, beside the tool, last of all so that no other
# scenario meets them: a system bus and ModemManager, started at once, since it takes 3-13 s to
# come onto the bus, which the brltty scenario fills; then brltty's USB probe and a CH341
# gadget; then a gadget with two ACM functions, which ModemManager probes, with the tool as
# root and as a member of dialout. Each tool logs its diagnosis, where its refusals show as the
# user reads them.
Xvfb :9 -nolisten tcp -noreset -nolock 2>/dev/null &
xvfb=$!
export DISPLAY=:9
timeout 60 sh -c 'until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done' || fail modem "Xvfb did not start"
loadGadgetModules || fail modem "the gadget modules did not load"
# Their UDCs are this scenario's: the gadgets before stay plugged in for the tests.
unplugEveryGadget
[ -d "$gadgets/ch341" ] || makeChip ch341 1a86:7523 0x0254 KESTROWCH341
mkdir -p /run/dbus
dbus-daemon --system --fork --print-pid >/tmp/dbus.pid || fail modem "the system bus did not start"
/usr/sbin/ModemManager --log-level=DEBUG >"$results/modemmanager.log" 2>&1 &
modemManager=$!
# A call to its name would start a second copy by bus activation: the bus is asked who owns it.
modemManagerOnBus() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.ModemManager1 2>/dev/null | grep -q 'boolean true'
}
diagnosed="env QT_LOGGING_RULES=kestrow.*=true"
# Whether the tool's log has a refusal of PATH for a reason with TEXT in it, more than COUNT
# times if given.
refusedFor() { [ "$(grep -F "refused $1" "$results/tool.log" | grep -cF "$2")" -gt "${3:-0}" ]; }

area=brltty
scenario brltty
# brltty claims the CH341 through usbfs: ch341 lets go, and the node goes.
plugGadget ch341 dummy_udc.1
gadgetNode KESTROWCH341 >/dev/null || fail brltty "the CH341 had no node"
brltty -n -e -b auto -d usb: >"$results/brltty.log" 2>&1 &
brltty=$!
# Its interface is claimed through usbfs while brltty tries it, and left without a driver after.
ch341Claimed() {
    for device in /sys/bus/usb/devices/*; do
        [ "$(cat "$device/idVendor" 2>/dev/null):$(cat "$device/idProduct" 2>/dev/null)" = 1a86:7523 ] || continue
        interface=$device/$(basename "$device"):1.0
        driver=$(readlink "$interface/driver")
        [ -e "$interface" ] && ! gadgetLinked KESTROWCH341 && [ "${driver##*/}" != ch341 ]
        return
    done
    return 1
}
within 60 ch341Claimed || fail brltty "brltty did not take the CH341"
as=$diagnosed
start
chooseCom 20
openCom
if boxShows; then dismissBox; else fail brltty "Com20 opened with no device behind it"; fi
refusedFor port=Com20 "Com20: no serial device; brltty, the braille display service, has taken a USB device" ||
    fail brltty "the refusal did not name brltty"
grep -qF 'sudo apt remove brltty' "$results/tool.log" || fail brltty "the refusal did not give brltty's fix"
stop
kill "$brltty"
wait "$brltty"
unplugGadget ch341
scenarioOk brltty

# The gadget's side of the modem's first port, raw, appended to modem.out; a hang-up ends it.
readModemSide() {
    rm -f /tmp/modem-side
    sh -c 'stty raw -echo && echo reading >/tmp/modem-side && exec cat' \
        <"/dev/ttyGS$(cat "$gadgets/modem/functions/acm.mm0/port_num")" >>"$results/modem.out" &
    within 30 test -s /tmp/modem-side || fail "$area" "the modem's gadget side could not be read"
}
# Pulls the modem out, and waits for udev to drop its by-id link as well as the kernel its node:
# the link goes only later, and one left over names the old node to the next gadgetNode.
unplugModem() {
    unplugGadget modem
    timeout 30 udevadm wait --removed "$modem" || fail "$area" "the node stayed"
    within 30 gadgetUnlinked KESTROWMODEM || fail "$area" "udev kept the modem's link"
}
commandsSent() { grep -o 'kestrow:RSTOR' "$results/modem.out" 2>/dev/null | wc -l; }
# Whether ModemManager holds the node open: root sees its descriptors.
modemManagerHolds() {
    for descriptor in /proc/"$modemManager"/fd/*; do
        [ "$(readlink "$descriptor")" = "$1" ] && return 0
    done
    return 1
}
modemManagerLetGo() { ! modemManagerHolds "$1"; }
# Which of the two tools the clicks go to.
use() {
    app=$1
    window=$2
}
# The tool as an ordinary member of dialout. Both windows have the same title: the user's is
# the one of its process, moved below root's, since a click and the keys go to the window under
# the pointer.
mkdir -p /tmp/member
chown nobody /tmp/member
startUser() {
    as="setpriv --reuid=nobody --regid=nogroup --groups=$(getent group dialout | cut -d: -f3) env HOME=/tmp/member $diagnosed"
    start
    window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$app" | head -n 1)
    xdotool windowmove --sync "$window" 0 500
    userApp=$app userWindow=$window
}
# With both tools' windows up, a box is a third.
windowsShown() { [ "$(xdotool search --onlyvisible --name KestrowII | wc -l)" -ge "$1" ]; }
boxBesideShows() { within 30 windowsShown 3; }
dismissBoxBeside() {
    xdotool key Return
    within 10 sh -c '[ "$(xdotool search --onlyvisible --name KestrowII | wc -l)" -le 2 ]'
}

area=modem-probe
scenario modem-probe
# While ModemManager probes the new port, an ordinary user's tool, which cannot see its
# descriptor, says that it may be probing, and root's, which sees it, names it. Once it lets go,
# the port opens.
touch "$results/modem.out"
makeGadget modem 1d6b:0104 0x0100 "Modem bench" KESTROWMODEM acm.mm0
mkdir -p "$gadgets/modem/functions/acm.mm1"
ln -s "$gadgets/modem/functions/acm.mm1" "$gadgets/modem/configs/c.1/"
within 60 modemManagerOnBus || fail modem-probe "ModemManager did not come onto the bus"
plugGadget modem dummy_udc.0
modem=$(gadgetNode KESTROWMODEM)
readModemSide
# The tools start once the modem is there, so that they number it as the list does.
"$build/tests/support/openprobe" /dev /sys list >"$results/modem-list.out" 2>&1
com=$(comOf "${modem#/dev/}")
[ -n "$com" ] || fail modem-probe "the list has no number for $modem"
as=$diagnosed
start
rootApp=$app rootWindow=$window
startUser
within 30 modemManagerHolds "$modem" || fail modem-probe "ModemManager did not open $modem"
use "$userApp" "$userWindow"
chooseCom "$com"
openCom
if boxBesideShows; then dismissBoxBeside; else fail modem-probe "the user's tool opened $modem while ModemManager had it"; fi
refusedFor "path=$modem" "may be in use by ModemManager (pid $modemManager), which may still be probing it" ||
    fail modem-probe "the user's refusal did not suspect ModemManager"
# What the user's tool went by: udev's word on the port, and the node's age.
{
    udevadm info -q property "$modem"
    echo "node changed $(stat -c %Z "$modem"), now $(date +%s)"
} >"$results/modem-facts.txt"
use "$rootApp" "$rootWindow"
chooseCom "$com"
openCom
if boxBesideShows; then dismissBoxBeside; else fail modem-probe "root's tool opened $modem while ModemManager had it"; fi
refusedFor "path=$modem" "is in use by ModemManager (pid $modemManager), which probes a new device" ||
    fail modem-probe "root's refusal did not name ModemManager"
within 60 modemManagerLetGo "$modem" || fail modem-probe "ModemManager did not let $modem go"
openCom
within 30 holds "$modem" || fail modem-probe "$modem did not open once ModemManager let go"
restore
within 30 test "$(commandsSent)" -eq 1 || fail modem-probe "the command did not reach the modem"
openCom
within 30 releases "$modem" || fail modem-probe "$modem was not let go"
scenarioOk modem-probe

area=modem-return
scenario modem-return
# Back while open, and met by ModemManager's probe: root's tool, stopped across the return
# until ModemManager has the new node, is refused naming it, and opens once ModemManager's close
# lets it, which only the node's close tells of.
use "$rootApp" "$rootWindow"
openCom
within 30 holds "$modem" || fail modem-return "$modem did not open for root"
kill -STOP "$app"
unplugModem
plugGadget modem dummy_udc.0
# The stopped tool still holds the old name, so the modem comes back under another.
modem=$(gadgetNode KESTROWMODEM)
readModemSide
within 30 modemManagerHolds "$modem" || fail modem-return "ModemManager did not open $modem again"
kill -CONT "$app"
within 30 refusedFor "path=$modem" "is in use by ModemManager (pid $modemManager)" ||
    fail modem-return "the return was not refused naming ModemManager"
within 60 modemManagerLetGo "$modem" || fail modem-return "ModemManager did not let $modem go"
within 15 holds "$modem" ||
    fail modem-return "the port stayed away after ModemManager let go: nothing told it of the node's close"
before=$(commandsSent)
if holds "$modem"; then
    restore
    within 30 test "$(commandsSent)" -eq $((before + 1)) || fail modem-return "the command did not reach the modem"
fi
openCom
within 30 releases "$modem" || fail modem-return "$modem was not let go at the end"
scenarioOk modem-return

area=modem-ignored
scenario modem-ignored
# With the manual page's rule for the device, ModemManager leaves it alone, and the user's
# open of the new port goes through at once.
use "$userApp" "$userWindow"
stop
rules=/run/udev/rules.d/99-kestrow-modemmanager.rules
mkdir -p /run/udev/rules.d
echo 'ATTRS{idVendor}=="1d6b", ATTRS{idProduct}=="0104", ENV{ID_MM_DEVICE_IGNORE}="1"' >"$rules"
udevadm control --reload
unplugModem
plugGadget modem dummy_udc.0
modem=$(gadgetNode KESTROWMODEM)
readModemSide
udevadm info -q property "$modem" | grep -qx ID_MM_DEVICE_IGNORE=1 || fail modem-ignored "udev did not apply the rule"
# A new tool for the new port, which numbers it as the list does.
com=$(comOf "${modem#/dev/}")
startUser
chooseCom "$com"
openCom
within 10 holds "$modem" || fail modem-ignored "$modem did not open at once"
before=$(commandsSent)
restore
within 30 test "$(commandsSent)" -gt "$before" || fail modem-ignored "the command did not reach the modem"
modemManagerHolds "$modem" && fail modem-ignored "ModemManager opened $modem despite the rule"
scenarioOk modem-ignored

# The line codings the host sent on the modem's bus, as usbmon writes SET_LINE_CODING's 7 bytes
# (the rate little-endian, then stop bits, parity, data bits), and the one sent last before
# the first command: a pty cannot show what ModemManager leaves on a real driver.
watchModemBus() {
    bus=$(cat "/sys/class/tty/${modem#/dev/}/device/../busnum")
    cat "/sys/kernel/debug/usb/usbmon/${bus}u" >"$results/$1-usbmon.txt" &
    usbmon=$!
}
codingSent() { grep -q " s 21 20 0000 0000 0007 7 = $2\$" "$results/$1-usbmon.txt"; }
codingBeforeCommand() {
    awk '/ s 21 20 0000 0000 0007 7 = / { coding = $(NF - 1) " " $NF }
        /= 6b657374 726f773a/ { print coding; exit }' "$results/$1-usbmon.txt"
}
# Clicks until a command more than BEFORE reaches the modem: a click before the search that
# follows another program's close has ended sends nothing.
clickUntilSent() {
    restore
    sleep 1
    [ "$(commandsSent)" -gt "$before" ]
}

# The modem goes and comes back while the user's tool holds it: the tool opens it again at once,
# and ModemManager's probe opens it beside the tool.
replugIntoTheProbe() {
    unplugModem
    plugGadget modem dummy_udc.0
    modem=$(gadgetNode KESTROWMODEM)
    readModemSide
    within 30 holds "$modem" || fail "$area" "the user's tool did not open $modem again"
    within 30 modemManagerHolds "$modem" || fail "$area" "ModemManager did not open $modem"
}

area=modem-shared
scenario modem-shared
# ModemManager opens the line while the tool holds it: the rule gone, the device comes back
# while open, and the user's tool opens it again before ModemManager's probe begins. A restore
# clicked meanwhile puts no byte on the line; a click after its close, once the search that
# follows it has found nobody, does.
rm "$rules"
udevadm control --reload
replugIntoTheProbe
holds "$modem" || fail modem-shared "the tool did not hold $modem beside ModemManager"
before=$(commandsSent)
restore
# The count as it was while ModemManager still held the line, read before each look at it.
whileHeld=$before
recordUntilLetGo() {
    sent=$(commandsSent)
    modemManagerHolds "$modem" && whileHeld=$sent && return 1
    return 0
}
within 60 recordUntilLetGo || fail modem-shared "ModemManager did not let $modem go"
[ "$whileHeld" -eq "$before" ] || fail modem-shared "a restore reached the line while ModemManager had it open"
holds "$modem" || fail modem-shared "the tool let $modem go"
before=$(commandsSent)
within 30 clickUntilSent || fail modem-shared "no click after ModemManager's close sent"
scenarioOk modem-shared

area=modem-frame
scenario modem-frame
# ModemManager's probe sets 57600 8N1 beside the tool and leaves it at its close. The tool,
# which typed 115200 8N1, sets its frame again before the next command goes out.
watchModemBus modem-frame
replugIntoTheProbe
within 60 modemManagerLetGo "$modem" || fail modem-frame "ModemManager did not let $modem go"
codingSent modem-frame "00e10000 000008" || fail modem-frame "ModemManager's probe set no 57600 8N1"
before=$(commandsSent)
within 30 clickUntilSent || fail modem-frame "no click after ModemManager's close sent"
kill "$usbmon"
[ "$(codingBeforeCommand modem-frame)" = "00c20100 000008" ] ||
    fail modem-frame "the command went out at $(codingBeforeCommand modem-frame), not 115200 8N1"
grep -qF "frameSetAgain path=$modem was=57600,n,8,1 frame=115200,n,8,1" "$results/tool.log" ||
    fail modem-frame "the diagnosis did not say the frame was set again"
scenarioOk modem-frame

area=modem-other-node
scenario modem-other-node
# A root program opens the modem beside root's tool through a node of its own with the same
# device number, which raises no event on the watched node, and sets 57600 baud. The click
# reads the frame back, and the search, by device number, finds the program: nothing is sent
# until it has closed, and then at 115200 8N1. Only root opens a line in the tool's exclusive
# mode, and only root's tool sees root's program.
use "$userApp" "$userWindow"
openCom
within 30 releases "$modem" || fail modem-other-node "the user's tool did not let $modem go"
use "$rootApp" "$rootWindow"
chooseCom "$(comOf "${modem#/dev/}")"
openCom
within 30 holds "$modem" || fail modem-other-node "root's tool did not open $modem"
other=/tmp/modem-other
mknod "$other" c $((0x$(stat -c %t "$modem"))) $((0x$(stat -c %T "$modem"))) ||
    fail modem-other-node "no node $other"
watchModemBus modem-other-node
mkfifo /tmp/other-input
"$build/tests/support/portholder" modem-frame "$other" </tmp/other-input >"$results/modem-other.out" 2>&1 &
otherProgram=$!
exec 9>/tmp/other-input
within 30 grep -qx held "$results/modem-other.out" || fail modem-other-node "the program did not open $other"
before=$(commandsSent)
restore
sleep 3
restore
sleep 3
[ "$(commandsSent)" -eq "$before" ] || fail modem-other-node "a restore reached the line another node held"
grep -qF "frameChanged path=$modem frame=57600,n,8,1" "$results/tool.log" ||
    fail modem-other-node "the click did not see the frame the other node's program set"
grep -F "nothingSent" "$results/tool.log" | grep -qF "in use by portholder (pid $otherProgram)" ||
    fail modem-other-node "the refusal did not name the other node's program"
exec 9>&-
wait "$otherProgram"
within 30 clickUntilSent || fail modem-other-node "no click after the program's close sent"
kill "$usbmon"
[ "$(codingBeforeCommand modem-other-node)" = "00c20100 000008" ] ||
    fail modem-other-node "the command went out at $(codingBeforeCommand modem-other-node), not 115200 8N1"
openCom
within 30 releases "$modem" || fail modem-other-node "root's tool did not let $modem go"
rm -f "$other" /tmp/other-input
scenarioOk modem-other-node

use "$userApp" "$userWindow"
stop
use "$rootApp" "$rootWindow"
stop
as=""
kill "$modemManager" "$(cat /tmp/dbus.pid)"
unplugGadget modem
kill "$xvfb"
