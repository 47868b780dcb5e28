scenario returns
# The adapter pulled out while its port is open, and put back, by the host through QMP: the port
# lets go, and opens the same adapter again by itself once udev has it back, every time.
start
chooseCom 1
openCom
for cycle in $(seq 20); do
    within 30 holds /dev/ttyUSB0 || fail cycle "$cycle: not open"
    ask unplug adapter1
    within 30 releases /dev/ttyUSB0 || fail cycle "$cycle: the line was not let go"
    restore
    ask plug adapter1
    within 30 holds /dev/ttyUSB0 || fail cycle "$cycle: not opened again"
    restoreArrivedAt adapter1
done
scenarioOk returns

scenario together
# Out and in again within a few milliseconds: the hang-up and the new node come together.
for cycle in $(seq 5); do
    before=$(heldNode "$(adapterNode KESTROW1)")
    ask replug adapter1
    within 30 holdsAdapterAnew KESTROW1 "$before" || fail together "$cycle: not opened again"
    restoreArrivedAt adapter1
done
scenarioOk together

scenario stopped
# Out and in while the tool is stopped, as across a suspend: every event waits for it at once.
# The stopped tool still holds the old name, so the adapter comes back under another.
for cycle in $(seq 3); do
    node=$(adapterNode KESTROW1)
    before=$(heldNode "$node")
    kill -STOP "$app"
    ask unplug adapter1
    timeout 30 udevadm wait --removed "$node" || fail stopped "$cycle: the node stayed"
    ask plug adapter1
    adapterNode KESTROW1 >/dev/null
    kill -CONT "$app"
    within 30 holdsAdapterAnew KESTROW1 "$before" || fail stopped "$cycle: not opened again"
    restoreArrivedAt adapter1
done
openCom
stop
# Back under its first name, for the numbers that follow.
node=$(adapterNode KESTROW1)
ask unplug adapter1
timeout 30 udevadm wait --removed "$node" || fail stopped "the node stayed"
ask plug adapter1
[ "$(adapterNode KESTROW1)" = /dev/ttyUSB0 ] || fail stopped "the first adapter is not ttyUSB0"
scenarioOk stopped

area=adapters
scenario numbers
# Two adapters and a third: a number stays with its adapter, and a newcomer under the name of
# one that is away takes a number of its own.
ask plug adapter2
[ "$(adapterNode KESTROW2)" = /dev/ttyUSB1 ] || fail adapters "the second adapter is not ttyUSB1"
start
chooseCom 1
openCom
within 30 holds /dev/ttyUSB0 || fail adapters "the first adapter did not open"
ask unplug adapter1
within 30 releases /dev/ttyUSB0 || fail adapters "the first adapter was not let go"
ask plug adapter3
[ "$(adapterNode KESTROW3)" = /dev/ttyUSB0 ] || fail adapters "the third adapter is not ttyUSB0"
restore
openCom
chooseCom 2
sendOnce /dev/ttyUSB1
chooseCom 4
sendOnce /dev/ttyUSB0
chooseCom 1
openCom
if boxShows; then dismissBox; else fail adapters "Com1 opened while its adapter was away"; fi
ask plug adapter1
[ "$(adapterNode KESTROW1)" = /dev/ttyUSB2 ] || fail adapters "the first adapter is not ttyUSB2"
sendOnce /dev/ttyUSB2
stop
scenarioOk numbers

area=change
scenario change
# A return the tool may not open yet: a rule of udev's gives the node to root alone. Then a
# rule for the adapter lets the dialout group in, and udevadm trigger applies it with a "change"
# event, as an administrator does. The tool runs as an ordinary member of dialout.
rules=/run/udev/rules.d/99-kestrow-root-only.rules
mkdir -p /run/udev/rules.d /tmp/member
chown nobody /tmp/member
as="setpriv --reuid=nobody --regid=nogroup --groups=$(getent group dialout | cut -d: -f3) env HOME=/tmp/member"
start
chooseCom 2
openCom
within 30 holds /dev/ttyUSB1 || fail change "the second adapter did not open for a dialout member"
echo 'SUBSYSTEM=="tty", ATTRS{serial}=="KESTROW2", GROUP="root", MODE="0600"' >"$rules"
udevadm control --reload
ask unplug adapter2
within 30 releases /dev/ttyUSB1 || fail change "the second adapter was not let go"
ask plug adapter2
adapterNode KESTROW2 >/dev/null
[ "$(stat -c %a:%G /dev/ttyUSB1)" = 600:root ] || fail change "udev did not give the node to root alone"
restore
holds /dev/ttyUSB1 && fail change "the second adapter opened while only root could"
echo 'SUBSYSTEM=="tty", ATTRS{serial}=="KESTROW2", GROUP="dialout", MODE="0660"' >"$rules"
udevadm control --reload
udevadm trigger --action=change --settle /dev/ttyUSB1
[ "$(stat -c %a:%G /dev/ttyUSB1)" = 660:dialout ] || fail change "udev did not give the node back to dialout"
within 30 holds /dev/ttyUSB1 || fail change "the change did not open the second adapter again"
restore
openCom
stop
as=""
rm "$rules"
scenarioOk change
