# The frames each driver carries, on a 16550 (Com2, ttyS0) and an FTDI adapter (Com1, ttyUSB0),
# and the refusals of a frame and of a held line.
area=defaults
scenario defaults
# Open and restore at the defaults, as a user who changes nothing: Com1 is the adapter, and the
# 16550 beside it, which has nothing attached, gets no byte.
adapterGotTheCommand() { [ "$(cat "$results/adapter1.out")" = kestrow:RSTOR ]; }
start
sendOnce /dev/ttyUSB0
within 30 adapterGotTheCommand || fail defaults "the adapter did not get the command alone"
[ -s "$results/ttyS0.out" ] && fail defaults "the 16550 got $(wc -c <"$results/ttyS0.out") bytes"
stop
scenarioOk defaults

area=frames
scenario frames
# The diagnosis tells when the close's commands have reached the kernel.
as="env QT_LOGGING_RULES=kestrow.port=true"
start
as=""
chooseCom 2
sendOnce /dev/ttyS0
for frame in 9600,e,7,1 1200,o,7,2; do
    typeSettings "$frame"
    sendOnce /dev/ttyS0
done
chooseCom 1
for frame in 9600,e,7,1 1200,o,7,2; do
    typeSettings "$frame"
    sendOnce /dev/ttyUSB0
done
typeSettings 115200,n,6,1
openCom
boxShows || fail six-bits "115200,n,6,1 opened"
dismissBox
restore

# Mark first, then space: the host reads the order the 16550 was set in.
chooseCom 2
for frame in 9600,m,8,1 9600,s,8,1; do
    typeSettings "$frame"
    sendOnce /dev/ttyS0
done
scenarioOk frames

scenario close-at-1200
# The close at a low baud rate, with the kernel's queue really there: the line takes nothing
# for 3 s, as a device that is busy would. 20 commands wait in the kernel when the port closes,
# more than 2 s of them at 1200 baud, well within the close's bound. The host reads from the
# trace that every byte went out before the old settings came back.
typeSettings 1200,o,7,2
openCom
within 30 holds /dev/ttyS0 || fail frames "/dev/ttyS0 did not open at 1200 baud"
rm -f /tmp/stall.go
python3 "$vm/stall-line.py" /dev/ttyS0 260 3 /tmp/stall.go >/tmp/stall.out 2>&1 &
stall=$!
within 30 grep -q stopped /tmp/stall.out || fail frames "$(cat /tmp/stall.out)"
handed() { [ "$(grep -c 'handed path=/dev/ttyS0 ' "$results/tool.log")" -ge "$1" ]; }
before=$(grep -c 'handed path=/dev/ttyS0 ' "$results/tool.log")
restore --repeat 20 --delay 0
within 30 handed $((before + 20)) || fail frames "the 20 commands did not reach the kernel"
touch /tmp/stall.go
openCom
wait "$stall" || fail frames "$(cat /tmp/stall.out)"
within 30 releases /dev/ttyS0 || fail frames "/dev/ttyS0 was not let go after its queue"
stop
scenarioOk close-at-1200

scenario list-and-holders
# What the list shows of the devices, as udev knows them.
"$build/tests/support/openprobe" /dev /sys list >"$results/list.out" 2>&1

# Another program with a line open, under a name of its own: the serial logic, driven as the
# window drives it, refuses the port and names the program. Each line is reached through a
# device folder that holds only its node, where it is Com1.
cp "$(command -v sleep)" /tmp/lineterm
/tmp/lineterm 600 3<>/dev/ttyS0 &
holder=$!
mkdir /tmp/uart-only
cp -a /dev/ttyS0 /tmp/uart-only/
"$build/tests/support/openprobe" /tmp/uart-only /sys >"$results/held-16550.out" 2>&1
kill "$holder"
mkdir /tmp/adapter-only
cp -a /dev/ttyUSB0 /tmp/adapter-only/
/tmp/lineterm 600 3<>/dev/ttyUSB0 &
holder=$!
"$build/tests/support/openprobe" /tmp/adapter-only /sys >"$results/held-adapter.out" 2>&1
kill "$holder"
scenarioOk list-and-holders
