#!/bin/sh
# The tool on real Linux serial drivers: a QEMU guest with a 16550 and an FTDI USB adapter,
# udev and Debian's own kernel, the host's root read-only beneath it. BUILD is a build folder
# with the tool; the guest's kernel and layer are kept in BUILD/vm.
set -eu
[ "$#" -eq 1 ] || { echo "usage: $0 BUILD" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
[ -x "$build/kestrow-restore" ] || { echo "$build has no kestrow-restore" >&2; exit 2; }
"$top/scripts/vm/prepare.sh" "$build/vm"
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
fail=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi; }

sed "s|@BUILD@|$build|" "$top/scripts/vm/scenario-lines.sh" >"$results/scenario.sh"
echo "/dev/ttyS0 /dev/ttyUSB0" >"$results/expected-nodes"
cycles=20
echo "$cycles" >"$results/cycles"
adapter="usb-serial,id=adapter,bus=xhci.0,port=1,serial=KESTROW1,chardev=ftdi"
start=$(date +%s)
"$top/scripts/vm/boot.sh" "$build/vm" "$results" \
    -chardev "file,id=uart,path=$results/ttyS0.out" -device isa-serial,chardev=uart \
    -device qemu-xhci,id=xhci -chardev "file,id=ftdi,path=$results/ttyUSB0.out" -device "$adapter" \
    -qmp "unix:$results/qmp.sock,server=on,wait=off" \
    -trace serial_update_parameters -trace usb_serial_set_data -trace usb_serial_set_baud \
    -D "$results/trace.log" &
guest=$!

# Waits for a mark of the guest's, or for the guest's end.
mark() {
    until [ -e "$results/$1" ]; do
        kill -0 "$guest" 2>/dev/null || return 1
        sleep 0.05
    done
}
qmp() { python3 "$top/scripts/vm/qmp.py" "$results/qmp.sock" "$@" >/dev/null; }
unplugged=0
for cycle in $(seq "$cycles"); do
    mark "open-$cycle" || break
    qmp device_del '{"id": "adapter"}'
    mark "away-$cycle" || break
    qmp device_add "{\"driver\": \"usb-serial\", \"id\": \"adapter\", \"bus\": \"xhci.0\", \"port\": \"1\",
                     \"serial\": \"KESTROW1\", \"chardev\": \"ftdi\"}"
    unplugged=$cycle
done
wait "$guest"
echo "the guest ran for $(($(date +%s) - start)) s"

command=kestrow:RSTOR
check "the 16550 got the command twice, at 115200,n,8,1 and at 1200,o,7,2" \
    "[ \"\$(cat '$results/ttyS0.out')\" = '$command$command' ]"
check "the FTDI adapter got the command once at 9600,e,7,1, nothing when 6 data bits were refused, and once after each return" \
    "[ \"\$(cat '$results/ttyUSB0.out')\" = \"\$(printf '$command%.0s' \$(seq \$((cycles + 1))))\" ]"
check "the adapter was pulled out and put back $cycles times while the port was open, and each time the port let go and opened it again" \
    "[ $unplugged -eq $cycles ] && ! grep -q '^cycle' '$results/report'"
check "the 16550 was set to 1200 baud, odd parity, 7 data bits, 2 stop bits" \
    "grep -q 'baudrate=1200 parity=.O. data=7 stop=2' '$results/trace.log'"
check "the FTDI adapter was set to 9600 baud, even parity, 7 data bits" \
    "grep -q 'baud rate 9600' '$results/trace.log' && grep -q 'parity E, data bits 7' '$results/trace.log'"
check "6 data bits on the FTDI adapter were refused" "grep -q '6 data bits refused' '$results/report'"
check "the list shows the 16550 as a built-in port and the adapter as udev knows it: product, by-id link, VID:PID, serial number" \
    "grep -q '^Com1: ttyS0 · built-in port | /dev/ttyS0 |' '$results/list.out' &&
     grep '^Com2: ttyUSB0 · QEMU USB SERIAL |' '$results/list.out' | grep -q 'by-id/usb-QEMU_QEMU_USB_SERIAL_KESTROW1-if00-port0 .*Serial number: KESTROW1 | VID:PID: 0403:6001'"
check "the 16550 held by another program is refused with that program's name" \
    "grep -q '^/dev/ttyS0 is in use by lineterm (pid [0-9]*)\$' '$results/held.out'"
check "the unit, pty and widget tests pass beside real serial devices" "grep -q '^tests 0$' '$results/report'"
check "every run of the tool ended with status 0" "! grep '^ended' '$results/report' | grep -qv 'ended 0'"
[ "$fail" -eq 0 ] || { echo "== guest log"; cat "$results/guest.log"; echo "== report"; cat "$results/report"; echo "== trace"; cat "$results/trace.log"; }
exit "$fail"
