# USB gadgets in the guest, for the adapters QEMU has no model of: configfs gadgets, each on a
# dummy_hcd bus of its own, so that the kernel's own host drivers (cdc_acm, ch341, cp210x,
# pl2303) take them as they take a real adapter. A chip's vendor requests go to chipgadget
# through FunctionFS; it records what its driver set in the results folder.
gadgets=/sys/kernel/config/usb_gadget

# An area's own word that it ran to its end: with no failure beside it, the host counts it ok.
scenarioOk() { say "ok $1"; }

# configfs comes with libcomposite: its mount point is there only once the module is.
loadGadgetModules() {
    modprobe -a libcomposite usb_f_acm usb_f_fs usbmon cdc_acm ch341 cp210x pl2303 &&
        modprobe dummy_hcd num=4 || return 1
    mountpoint -q /sys/kernel/config || mount -t configfs configfs /sys/kernel/config
    mountpoint -q /sys/kernel/debug || mount -t debugfs debugfs /sys/kernel/debug
}

# makeGadget NAME VID:PID BCDDEVICE PRODUCT SERIAL FUNCTION: a gadget of one function, unbound.
makeGadget() {
    gadget=$gadgets/$1
    mkdir -p "$gadget/strings/0x409" "$gadget/configs/c.1/strings/0x409" "$gadget/functions/$6"
    echo "0x${2%:*}" >"$gadget/idVendor"
    echo "0x${2#*:}" >"$gadget/idProduct"
    echo "$3" >"$gadget/bcdDevice"
    echo Kestrow >"$gadget/strings/0x409/manufacturer"
    echo "$4" >"$gadget/strings/0x409/product"
    echo "$5" >"$gadget/strings/0x409/serialnumber"
    echo "$1" >"$gadget/configs/c.1/strings/0x409/configuration"
    ln -s "$gadget/functions/$6" "$gadget/configs/c.1/"
}

# makeChip CHIP VID:PID BCDDEVICE SERIAL: a gadget whose one function is chipgadget's model of
# CHIP, which records into RESULTS/CHIP.
makeChip() {
    makeGadget "$1" "$2" "$3" "$1 model" "$4" "ffs.$1"
    mkdir -p "/run/ffs/$1" "$results/$1"
    mount -t functionfs "$1" "/run/ffs/$1"
    "$build/vm/chipgadget" "$1" "/run/ffs/$1" "$results/$1" >"/tmp/$1.ready" 2>>"$results/$1/errors" &
    within 30 grep -q ready "/tmp/$1.ready" || fail "$1" "chipgadget did not start"
}

# Plugs a gadget in (binds it to its UDC) or pulls it out.
plugGadget() { echo "$2" >"$gadgets/$1/UDC"; }
unplugGadget() { echo "" >"$gadgets/$1/UDC"; }
# Pulls out every gadget still plugged in, as the gadgets' scenarios leave them for the tests.
unplugEveryGadget() {
    for udc in "$gadgets"/*/UDC; do
        [ -n "$(cat "$udc" 2>/dev/null)" ] && echo "" >"$udc"
    done
    udevadm settle
}

# udev's link to a gadget's port, by its serial number, and the node behind it.
gadgetLinked() { ls /dev/serial/by-id/*_"$1"-if00* >/dev/null 2>&1; }
gadgetUnlinked() { ! gadgetLinked "$1"; }
gadgetNode() {
    within 60 gadgetLinked "$1" && udevadm settle && readlink -f /dev/serial/by-id/*_"$1"-if00*
}
# The tool's number for a node (ttyUSB3, ttyACM0), as its list shows it.
comOf() {
    "$build/tests/support/openprobe" /dev /sys list | sed -n "s/^Com\([0-9]*\): $1 .*/\1/p"
}
