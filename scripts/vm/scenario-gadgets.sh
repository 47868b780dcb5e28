# The adapters users have most, on their own drivers: a CDC-ACM gadget on cdc_acm, and models
# of a CH341, a CP210x and a PL2303 on ch341, cp210x and pl2303, all four plugged in at once.
# Each is reached by the number the tool's list gives its node, whatever the order.
scenario gadgets
Xvfb :8 -nolisten tcp -noreset -nolock 2>/dev/null &
xvfb=$!
export DISPLAY=:8
timeout 60 sh -c 'until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done' || fail gadgets "Xvfb did not start"
loadGadgetModules || fail gadgets "the gadget modules did not load"
makeGadget acm 1d6b:0104 0x0100 "ACM bench" KESTROWACM acm.usb0
makeChip ch341 1a86:7523 0x0254 KESTROWCH341
makeChip cp210x 10c4:ea60 0x0100 KESTROWCP210X
makeChip pl2303 067b:2303 0x0300 KESTROWPL2303
udc=0
for gadget in acm ch341 cp210x pl2303; do
    plugGadget "$gadget" "dummy_udc.$udc"
    udc=$((udc + 1))
done
for serial in KESTROWACM KESTROWCH341 KESTROWCP210X KESTROWPL2303; do
    gadgetNode "$serial" >/dev/null || fail gadgets "no node for $serial"
done
"$build/tests/support/openprobe" /dev /sys list >"$results/gadgets-list.out" 2>&1
scenarioOk gadgets

# The gadget's side of the ACM line, raw, appended to acm.out; a hang-up ends it.
readGadgetSide() {
    rm -f /tmp/gadget-side
    sh -c 'stty raw -echo && echo reading >/tmp/gadget-side && exec cat' </dev/ttyGS0 >>"$results/acm.out" &
    gadgetReader=$!
    within 30 test -s /tmp/gadget-side || fail acm "ttyGS0 could not be read"
}

area=acm
scenario acm
# cdc_acm hands each frame to the device in a SET_LINE_CODING request, which the kernel's acm
# function keeps to itself: usbmon, on the gadget's own bus, shows it to the host.
acm=$(gadgetNode KESTROWACM)
bus=$(cat "/sys/class/tty/${acm#/dev/}/device/../busnum")
cat "/sys/kernel/debug/usb/usbmon/${bus}u" >"$results/acm-usbmon.txt" &
usbmon=$!
readGadgetSide
start
chooseCom "$(comOf "${acm#/dev/}")"
for frame in 115200,n,8,1 9600,e,7,1 1200,o,7,2; do
    typeSettings "$frame"
    sendOnce "$acm"
done
kill "$usbmon"
scenarioOk acm

area="acm-return"
scenario acm-return
# Pulled out while open by unbinding the UDC, and back.
typeSettings 115200,n,8,1
openCom
within 30 holds "$acm" || fail acm-return "$acm did not open"
unplugGadget acm
within 30 releases "$acm" || fail acm-return "$acm was not let go"
restore
plugGadget acm dummy_udc.0
[ "$(gadgetNode KESTROWACM)" = "$acm" ] || fail acm-return "the gadget came back under another name"
readGadgetSide
within 30 holds "$acm" || fail acm-return "$acm was not opened again"
restore
openCom
within 30 releases "$acm" || fail acm-return "$acm was not let go after its return"
scenarioOk acm-return

# Per chip, its UDC and the frames it cannot carry, each refused with its box and nothing sent:
# the CP2102 runs no slower than 300 baud, and cp210x says so; ch341 reports the rate asked for
# while its divisor gives 2000000 for 2500000 and 1843200, and 3000000 for 4000000; pl2303
# reports 2 stop bits while it gives 1.5 with 5 data bits. Its highest rate, 3000000, opens.
udc=1
for chip in ch341 cp210x pl2303; do
    area=$chip
    scenario "$chip"
    serial=KESTROW$(echo "$chip" | tr "[:lower:]" "[:upper:]")
    node=$(gadgetNode "$serial")
    chooseCom "$(comOf "${node#/dev/}")"
    for frame in 115200,n,8,1 9600,e,7,1 1200,o,7,2; do
        typeSettings "$frame"
        sendOnce "$node"
    done
    case $chip in
    ch341) refused="2500000,n,8,1 1843200,n,8,1 4000000,n,8,1" ;;
    cp210x) refused="50,n,8,1" ;;
    pl2303) refused="9600,n,5,2" ;;
    esac
    for frame in $refused; do
        typeSettings "$frame"
        openCom
        if boxShows; then dismissBox; else fail "$chip" "$frame opened"; fi
        restore
    done
    if [ "$chip" = ch341 ]; then
        typeSettings 3000000,n,8,1
        sendOnce "$node"
    fi
    typeSettings 115200,n,8,1
    openCom
    within 30 holds "$node" || fail "$chip" "$node did not open"
    unplugGadget "$chip"
    within 30 releases "$node" || fail "$chip" "$node was not let go"
    restore
    plugGadget "$chip" "dummy_udc.$udc"
    [ "$(gadgetNode "$serial")" = "$node" ] || fail "$chip" "the gadget came back under another name"
    within 30 holds "$node" || fail "$chip" "$node was not opened again"
    restore
    openCom
    within 30 releases "$node" || fail "$chip" "$node was not let go after its return"
    scenarioOk "$chip"
    udc=$((udc + 1))
done

# A device that stops reading: ttyGS0 held open and never read, so that cdc_acm's writes back
# up. Clicks fill the line, then the port closes: the close drops what is left at its bound
# (TCOFLUSH). What the kernel's close then does is the kernel's: 6.1's waits its closing_wait,
# 30 s, for the writes cdc_acm handed to the device; 6.12's flush takes those back, and its close
# returns at once. Whichever it is, the window's thread never waits: it answers while the tool
# waits for the line before its bound, the kernel's close runs on a thread of the tool's own, the
# lock stays until that close has returned, and an open clicked meanwhile waits for it, then
# opens. The tool's diagnosis times each step.
area="acm-stalled"
scenario acm-stalled
stop
kill "$gadgetReader"
sh -c 'stty raw -echo && exec sleep 600' </dev/ttyGS0 &
stalled=$!
logged=$(wc -l <"$results/tool.log")
QT_LOGGING_RULES="kestrow.port=true" QT_MESSAGE_PATTERN="%{time process} %{message}" start
toolSaid() { tail -n +"$((logged + 1))" "$results/tool.log" | grep "$1"; }
# The time of the tool's first line that says TEXT, in ms since it started.
saidAt() { toolSaid "$1" | awk 'NR == 1 { printf "%d", $1 * 1000 }'; }
msSince() { echo $((($(date +%s%N) - $1) / 1000000)); }
focusSelector() {
    click 52 57
    xdotool key --window "$window" shift+Tab shift+Tab
}
# The selector's list popped up from the keyboard, a probe of the window's thread: how long it
# took to show, in ms, xdotool's own time included; "late" where the tool had already said TEXT
# when it showed.
showList() {
    popped=$(date +%s%N)
    xdotool key --window "$window" F4
    within 10 sh -c "[ \$(xdotool search --onlyvisible --pid $app | wc -l) -ge 2 ]" || return 1
    shown=$(msSince "$popped")
    if [ -n "${1:-}" ] && toolSaid "$1" >/dev/null; then shown=late; fi
    echo "$shown"
    xdotool key Escape
    within 10 sh -c "[ \$(xdotool search --onlyvisible --pid $app | wc -l) -lt 2 ]"
}
popUp() { focusSelector && showList; }
inKernelClose() { grep -qE 'tty_port_close|tty_wait_until_sent|tty_release' "$1" 2>/dev/null; }
lock=/run/lock/LCK..${acm#/dev/}
chooseCom "$(comOf "${acm#/dev/}")"
typeSettings 4000000,n,8,1
say "acm-stalled: the list popped up in $(popUp) ms before the close"
openCom
within 30 holds "$acm" || fail acm-stalled "$acm did not open"
restore --repeat 600 --delay 0
openCom
# The window's thread while the tool waits for the line's queue, before the close's bound, once
# it has taken every click. The selector takes the focus at once, its keys waiting behind the
# close's click, so that only the list's own key falls within the bound.
focusSelector
within 30 toolSaid "closing path=$acm" >/dev/null || fail acm-stalled "the close never began"
during=$(showList "closed path=$acm") || during=never
case $during in
late) fail acm-stalled "the close's bound passed before the list had popped up" ;;
never) fail acm-stalled "the list never popped up" ;;
*) [ "$during" -le 5000 ] || fail acm-stalled "the list took $during ms to pop up" ;;
esac
say "acm-stalled: the list popped up in $during ms while the close waited for the line"
within 60 toolSaid "closed path=$acm .*flushed=yes" >/dev/null || fail acm-stalled "the close dropped nothing"
toolSaid "closing path=$acm waiting=[1-9]" >/dev/null || fail acm-stalled "the line took every command"
# Its bound at 4000000 baud: 1 s for the tool's queue, twice the 0.49 s that cdc_acm's 160 KiB
# need on the wire, and 0.25 s; under emulation a second more at most.
bounded=$(($(saidAt "closed path=$acm") - $(saidAt "closing path=$acm")))
say "acm-stalled: closed after $bounded ms"
[ "$bounded" -le 3300 ] || fail acm-stalled "the close took $bounded ms to its bound"
lockInode=$(stat -c %i "$lock" 2>/dev/null) || toolSaid "released path=$acm" >/dev/null ||
    fail acm-stalled "the lock went with the close's bound"
offThread=0
probes=""
reopened=0
since=$(date +%s%N)
until toolSaid "released path=$acm" >/dev/null; do
    inKernelClose "/proc/$app/stack" && fail acm-stalled "the window's thread was in the line's close"
    for task in /proc/"$app"/task/*; do inKernelClose "$task/stack" && offThread=1; done
    [ "$(stat -c %i "$lock" 2>/dev/null)" = "$lockInode" ] || toolSaid "released path=$acm" >/dev/null ||
        fail acm-stalled "the lock went before the line's close returned"
    # Three probes, then an open of the same line, while the close is under way.
    if [ "$reopened" -eq 0 ]; then
        late=$(popUp) || late=never
        probes="$probes $late"
        if [ "$late" = never ] || [ "$late" -gt 5000 ]; then fail acm-stalled "the list took $late ms to pop up"; fi
        [ "$(echo "$probes" | wc -w)" -ge 3 ] && openCom && reopened=$(date +%s%N)
    fi
    [ "$(msSince "$since")" -lt 90000 ] || { fail acm-stalled "the line's close never returned"; break; }
    sleep 0.05
done
closeMs=$(toolSaid "released path=$acm" | sed -n '1s/.*closeMs=\([0-9]*\).*/\1/p')
# A close in the kernel of more than a second is one that waited for the device, long enough
# for the probes above; a shorter one had nothing left to wait for.
if [ "${closeMs:-0}" -gt 1000 ]; then
    say "acm-stalled: the kernel's close waited, closeMs=$closeMs, the list popped up in$probes ms meanwhile"
    [ "$offThread" -eq 1 ] || fail acm-stalled "no thread of the tool was seen in the kernel's close"
    [ "$reopened" -ne 0 ] || fail acm-stalled "no open was clicked during the close"
    toolSaid "waits path=$acm for=close" >/dev/null || fail acm-stalled "the open did not wait for the close"
else
    say "acm-stalled: the kernel's close returned at once, closeMs=${closeMs:-none}, with nothing left to wait for"
    [ "$reopened" -ne 0 ] || openCom
fi
within 30 holds "$acm" || fail acm-stalled "$acm was not opened after the close"
reopenedAt=$(toolSaid "open path=$acm" | awk 'END { printf "%d", $1 * 1000 }')
say "acm-stalled: opened again $((reopenedAt - $(saidAt "released path=$acm"))) ms after the close returned"
openCom
within 30 releases "$acm" || fail acm-stalled "$acm was not let go"
kill "$stalled"
scenarioOk acm-stalled
stop
kill "$xvfb"
