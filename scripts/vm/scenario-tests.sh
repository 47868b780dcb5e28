kill "$xvfb"
scenario tests
# The unit, pseudo-terminal and widget tests, with real serial devices present beside their
# own, the gadgets still plugged in when they ran before: none may read the machine's devices in
# place of its own tree, nor open one. Every open of a serial node while they run is a failure.
python3 "$vm/watch-opens.py" $(ls /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/ttyGS* 2>/dev/null) >"$results/opens" 2>&1 &
watcher=$!
within 30 grep -q '^watching' "$results/opens" || fail opens "the watch on the nodes did not start"
ps -eo pid,stat,time,args >"$results/processes-beside-tests"
cd "$build" && ctest -j 2 --output-on-failure -LE soak -E 'EndToEnd|ScreenReader|Wayland|Packaging' \
    >"$results/ctest.log" 2>&1
say "tests $?"
kill "$watcher"
grep '^opened' "$results/opens" | while read -r open; do fail opens "$open"; done
scenarioOk tests
