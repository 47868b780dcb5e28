#!/bin/sh
# taskset as reprotest's builds see it. reprotest's num_cpus variation hands out CPUs by number,
# 0 to nproc-1, which on a machine where the check is pinned to other cores (taskset -c 2,3) would
# move the builds off them: here each number is taken as an index into the CPUs that this process
# may use. Only the form reprotest calls is mapped; any other goes to taskset as it is.
#   taskset -a -c LIST COMMAND...
set -eu
if [ "$#" -lt 4 ] || [ "$1" != -a ] || [ "$2" != -c ]; then
    exec /usr/bin/taskset "$@"
fi
indices=$3
shift 3
allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n' |
    awk -F- '{ last = NF > 1 ? $2 : $1; for (cpu = $1; cpu <= last; cpu++) print cpu }')
cpus=""
for index in $(echo "$indices" | tr ',' ' '); do
    cpu=$(echo "$allowed" | sed -n "$((index + 1))p")
    [ -n "$cpu" ] || { echo "taskset: CPU index $index: only $(echo "$allowed" | wc -l) CPUs may be used" >&2; exit 1; }
    cpus="$cpus${cpus:+,}$cpu"
done
exec /usr/bin/taskset -a -c "$cpus" "$@"
