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
check "ModemManager's probe left 57600 8N1; the tool set 115200 8N1 again and the next command went out at it (usbmon)" \
    passed modem-frame
check "a root program with the modem open through another node at 57600 baud was found at the click, named, and nothing sent until it closed; then the command went out at 115200 8N1" \
    passed modem-other-node
