# The host's checks of the gadgets' scenarios (scenario-gadgets.sh), read by check-real-drivers.sh
# after its own: what usbmon saw of cdc_acm's requests, and what each chip model recorded.

# SET_LINE_CODING (class request 0x20 to the interface) as usbmon writes its 7 bytes: the rate,
# little-endian, then stop bits (0 for 1, 2 for 2), parity (0 none, 1 odd, 2 even), data bits.
lineCodings() {
    for coding in "$@"; do
        grep -q " s 21 20 0000 0000 0007 7 = $coding\$" "$results/acm-usbmon.txt" || return 1
    done
}
# Whether CHIP decoded each frame (as in its record: rate,parity,data bits,stop bits, then the
# registers it came in).
chipSet() {
    chip=$1
    shift
    for frame in "$@"; do grep -qx "$frame" "$results/$chip/frames" || return 1; done
}
# Whether CHIP ran at each frame asked for, its rate within 2%.
chipNear() {
    chip=$1
    shift
    for frame in "$@"; do
        awk -v asked="$frame" 'BEGIN { split(asked, a, ",") }
            { split($1, f, ",") }
            f[2] == a[2] && f[3] == a[3] && f[4] == a[4] && f[1] >= a[1] * 0.98 && f[1] <= a[1] * 1.02 { near = 1 }
            END { exit !near }' "$results/$chip/frames" || return 1
    done
}
asked="115200,n,8,1 9600,e,7,1 1200,o,7,2"
acmListed() {
    grep '^Com[0-9]*: ttyACM0 · ACM bench · Kestrow | /dev/ttyACM0 | /dev/serial/by-id/usb-Kestrow_ACM_bench_KESTROWACM-if00 |' \
        "$results/gadgets-list.out" | grep -q 'Serial number: KESTROWACM | VID:PID: 1d6b:0104 | Driver: cdc_acm$'
}

check "four gadgets on dummy_hcd: a CDC-ACM one and models of a CH341, a CP210x and a PL2303, each with its node" \
    passed gadgets
check "the list shows the ACM gadget as udev knows it: product, serial number, by-id link" \
    acmListed
check "cdc_acm sent SET_LINE_CODING for 115200,n,8,1, 9600,e,7,1 and 1200,o,7,2 (usbmon)" \
    lineCodings "00c20100 000008" "80250000 000207" "b0040000 020107"
check "ttyACM0 opened at each frame and let go; pulled out while open and back under its name" \
    eval 'passed acm && passed acm-return'
check "ttyGS0 got 4 commands: one at each frame and one after the return" \
    commands acm.out 4
check "ch341 set the CH341's divisor and LCR for each frame: 115385, 9615 and 1202 baud" \
    chipSet ch341 "115385,n,8,1 divisor=0xcc83 lcr=0xc3" "9615,e,7,1 divisor=0xb282 lcr=0xda" \
    "1202,o,7,2 divisor=0xb281 lcr=0xce"
check "cp210x set the CP2102's rate and line control for each frame" \
    chipSet cp210x "115200,n,8,1 baudrate=115200 linectl=0x0800" "9600,e,7,1 baudrate=9600 linectl=0x0720" \
    "1200,o,7,2 baudrate=1200 linectl=0x0712"
check "pl2303 set the PL2303's line request for each frame" \
    chipSet pl2303 "115200,n,8,1 line=00c20100000008" "9600,e,7,1 line=80250000000207" \
    "1200,o,7,2 line=b0040000020107"
for chip in ch341 cp210x pl2303; do
    check "the $chip model ran within 2% of each frame asked for" chipNear "$chip" $asked
done
check "ch341 gave the chip 2000000 for 2500000 and 1843200, and 3000000 for 4000000 and 3000000: the tool refused the three that miss" \
    eval 'passed ch341 && chipSet ch341 "2000000,n,8,1 divisor=0xfd83 lcr=0xc3" "3000000,n,8,1 divisor=0xfe83 lcr=0xc3"'
check "cp210x set 300 baud for 50,n,8,1 and said so: the tool refused it with its box" \
    eval 'passed cp210x && chipSet cp210x "300,n,8,1 baudrate=300 linectl=0x0800"'
check "pl2303 gave the chip 1.5 stop bits for 9600,n,5,2, which its read-back does not show: the tool refused it" \
    eval 'passed pl2303 && chipSet pl2303 "9600,n,5,1.5 line=80250000010005"'
check "each chip opened at every frame, and came back under its name after a pull while open" \
    eval 'passed ch341 && passed cp210x && passed pl2303'
check "the chips got 5, 4 and 4 commands: one per frame opened and one after the return" \
    eval 'commands ch341/bulk.out 5 && commands cp210x/bulk.out 4 && commands pl2303/bulk.out 4'
check "cdc_acm to a device that stops reading: the close dropped what was left at its bound, the window answering before it; whatever the kernel's close then waited ran off the window's thread, the lock went only after it, and an open clicked meanwhile waited and opened" \
    passed acm-stalled
sed -n 's/^acm-stalled: /  /p' "$results/report"
