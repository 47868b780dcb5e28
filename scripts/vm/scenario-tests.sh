kill "$xvfb"
scenario tests
# The unit, pseudo-terminal and widget tests, with real serial devices present beside their
# own: none may read the machine's devices in place of its own tree.
cd "$build" && ctest -j 2 -LE soak -E 'EndToEnd|ScreenReader|Wayland|Packaging' >"$results/ctest.log" 2>&1
say "tests $?"
scenario end
