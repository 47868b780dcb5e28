# The host's checks of ModemManager and brltty beside the tool (scenario-modem.sh), read by
# check-real-drivers.sh after its own.
check "brltty's USB probe took the CH341, and the tool's refusal said that brltty has the adapter, with the fix" \
    passed brltty
check "while ModemManager probed a two-port ACM device, root's open was refused naming it, a dialout member's saying it may be probing; once it let go, the port opened" \
    passed modem-probe
check "a return met by ModemManager's probe was refused naming it, and opened once its close let it" \
    passed modem-return
check "with the udev rule ID_MM_DEVICE_IGNORE for the device, ModemManager left it alone and the port opened at once" \
    passed modem-ignored
check "no byte of a restore reached the line while ModemManager had it open; the next click after its close did" \
    passed modem-shared
