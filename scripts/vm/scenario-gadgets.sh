# The adapters users have most, on their own drivers: a CDC-ACM gadget on cdc_acm. It is
# reached by the number the tool's list gives its node, whatever the order.
scenario gadgets-plugged
Xvfb :8 -nolisten tcp -noreset -nolock 2>/dev/null &
xvfb=$!
export DISPLAY=:8
timeout 60 sh -c 'until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done' || fail gadgets "Xvfb did not start"
loadGadgetModules || fail gadgets "the gadget modules did not load"
makeGadget acm 1d6b:0104 0x0100 "ACM bench" KESTROWACM acm.usb0
plugGadget acm dummy_udc.0
gadgetNode KESTROWACM >/dev/null || fail gadgets "no node for KESTROWACM"
"$build/tests/support/openprobe" /dev /sys list >"$results/gadgets-list.out" 2>&1
scenarioOk gadgets

# The gadget's side of the ACM line, raw, appended to acm.out; a hang-up ends it.
readGadgetSide() {
    rm -f /tmp/gadget-side
    sh -c 'stty raw -echo && echo reading >/tmp/gadget-side && exec cat' </dev/ttyGS0 >>"$results/acm.out" &
    within 30 test -s /tmp/gadget-side || fail acm "ttyGS0 could not be read"
}

area=acm
scenario acm-frames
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

area=acm-return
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

stop
kill "$xvfb"
