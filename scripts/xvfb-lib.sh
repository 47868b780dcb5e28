# Sourced by the scripts that need a display of their own.

# Starts an Xvfb on a free display number; sets DISPLAY and XVFB_PID.
start_xvfb() {
    display_file=$(mktemp)
    # Its output goes nowhere, so that it can never hold a caller's pipe open.
    Xvfb -displayfd 3 -noreset -screen 0 640x240x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    XVFB_PID=$!
    tries=0
    until [ -s "$display_file" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then echo "Xvfb did not start" >&2; return 1; fi
        sleep 0.1
    done
    DISPLAY=":$(cat "$display_file")"
    export DISPLAY
    rm -f "$display_file"
}

# Ends the processes the caller started, by pid, and waits for them.
stop_pids() {
    for pid in "$@"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
