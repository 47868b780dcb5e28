# The host's checks of the gadgets' scenarios (scenario-gadgets.sh), read by check-real-drivers.sh
# after its own: what usbmon saw of cdc_acm's requests.

# An area is ok when it said so at its end and nothing in it failed.
gadgetPassed() { passed "$1" && grep -qx "ok $1" "$results/report"; }
# SET_LINE_CODING (class request 0x20 to the interface) as usbmon writes its 7 bytes: the rate,
# little-endian, then stop bits (0 for 1, 2 for 2), parity (0 none, 1 odd, 2 even), data bits.
lineCodings() {
    for coding in "$@"; do
        grep -q " s 21 20 0000 0000 0007 7 = $coding\$" "$results/acm-usbmon.txt" || return 1
    done
}
acmListed() {
    grep '^Com[0-9]*: ttyACM0 · ACM bench · Kestrow | /dev/ttyACM0 | /dev/serial/by-id/usb-Kestrow_ACM_bench_KESTROWACM-if00 |' \
        "$results/gadgets-list.out" | grep -q 'Serial number: KESTROWACM | VID:PID: 1d6b:0104 | Driver: cdc_acm$'
}

check "a CDC-ACM gadget on dummy_hcd, with its node" \
    gadgetPassed gadgets
check "the list shows the ACM gadget as udev knows it: product, serial number, by-id link" \
    acmListed
check "cdc_acm sent SET_LINE_CODING for 115200,n,8,1, 9600,e,7,1 and 1200,o,7,2 (usbmon)" \
    lineCodings "00c20100 000008" "80250000 000207" "b0040000 020107"
check "ttyACM0 opened at each frame and let go; pulled out while open and back under its name" \
    eval 'gadgetPassed acm && gadgetPassed acm-return'
check "ttyGS0 got 4 commands: one at each frame and one after the return" \
    commands acm.out 4
