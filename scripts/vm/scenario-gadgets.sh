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

# Per chip, its UDC and the frame its read-back cannot carry, or one its driver takes without a
# word: the CP2102 runs no slower than 300 baud, and cp210x says so; ch341 clamps 4000000 to
# 3000000 and reports the rate asked for; pl2303 gives 5 data bits 1.5 stop bits for 2.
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
    ch341) typeSettings 4000000,n,8,1 && sendOnce "$node" ;;
    cp210x)
        typeSettings 50,n,8,1
        openCom
        if boxShows; then dismissBox; else fail cp210x "50,n,8,1 opened"; fi
        restore
        ;;
    pl2303) typeSettings 115200,n,5,2 && sendOnce "$node" ;;
    esac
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
stop
kill "$xvfb"
