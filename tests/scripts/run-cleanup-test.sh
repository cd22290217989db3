#!/bin/sh
# Runs ./run three times with no display and no sound server, so that it
# starts Xvfb, a private sound server with its tone player and (where port 80
# is free) the local service, and ends it three ways:
#   1. a failure part-way: port 80 is held by a server that is not the
#      local service, so the service ./run starts cannot listen;
#   2. TERM while the console runs: ./run exits with 143;
#   3. SIGKILL while the console runs: no trap runs; the watchers must act.
# After each, no process that ./run started may be left. Its processes are
# found by the test's own runtime folder, which they all inherit.
# Usage: run-cleanup-test.sh SOURCE_FOLDER
set -u
source=$1
work=$(mktemp -d)
blocker=""
runner=""
finish() {
    [ -n "$runner" ] && kill -9 "$runner" 2>/dev/null
    [ -n "$blocker" ] && kill "$blocker" 2>/dev/null
    leftovers | while read -r pid; do kill -9 "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap finish EXIT
failures=0
skipped=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Processes of ours, other than this test's own, whose environment names
# $work; and, where the environment cannot be read (a normal user's local
# service holding the port capability), ./run's local service by its
# command line.
leftovers() {
    uid=$(id -u)
    for process in /proc/[0-9]*; do
        pid=${process#/proc/}
        [ "$pid" = "$$" ] || [ "$pid" = "$blocker" ] && continue
        owner=$(awk '/^Uid:/ { print $2 }' 2>/dev/null <"$process/status") || continue
        [ "$owner" = "$uid" ] || continue
        if environment=$(tr '\0' '\n' 2>/dev/null <"$process/environ"); then
            echo "$environment" | grep -q "^XDG_RUNTIME_DIR=$work" && echo "$pid"
        elif [ -e "$process" ] && tr '\0' ' ' 2>/dev/null <"$process/cmdline" |
            grep -q "^build/bin/local-service --listen 127.0.0.1:80 --exit-with-parent"; then
            echo "$pid"
        fi
    done
}

# Waits up to `seconds` until nothing is left; prints what is.
expect_nothing_left() {
    what=$1
    i=0
    while [ -n "$(leftovers)" ] && [ $i -lt 100 ]; do
        i=$((i + 1))
        sleep 0.1
    done
    left=$(leftovers)
    if [ -n "$left" ]; then
        fail "$what: still running:"
        for pid in $left; do ps -o pid=,args= -p "$pid" >&2; done
    fi
}

# ./run in the background with no display and no sound server.
start_run() {
    log=$1
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" PULSE_SERVER="unix:$work/none" \
        HOME="$work/home" "$source/run" >"$log" 2>&1 &
    runner=$!
}

# Waits until `text` is in `log` or ./run has ended.
wait_for_text() {
    i=0
    until grep -q "$2" "$1"; do
        kill -0 "$runner" 2>/dev/null || return 1
        i=$((i + 1))
        [ $i -gt 3000 ] && return 1
        sleep 0.1
    done
}

mkdir -p "$work/runtime" "$work/home" "$work/empty"
chmod 700 "$work/runtime"

# 1. A failure part-way.
env -u XDG_RUNTIME_DIR "$source/build/bin/local-service" --listen 127.0.0.1:80 --icecast-port 0 --settings /dev/null \
    --root "$work/empty" --exit-with-parent >"$work/blocker.log" 2>&1 &
blocker=$!
sleep 1
if ! kill -0 "$blocker" 2>/dev/null; then
    # Port 80 is taken already, or a normal user's build of the service
    # lacks the capability (./run grants it later).
    blocker=""
    echo "Port 80 could not be held here: the failure part-way is not tried."
    skipped=1
else
    start_run "$work/run1.log"
    wait $runner
    status=$?
    runner=""
    [ $status -ne 0 ] || fail "./run succeeded with port 80 taken"
    grep -q "The local service did not start" "$work/run1.log" || { cat "$work/run1.log" >&2; fail "the failure is named"; }
    grep -q "started a virtual display" "$work/run1.log" || fail "Xvfb was not started before the failure"
    grep -q "No sound server answered: started" "$work/run1.log" || fail "no sound server before the failure"
    expect_nothing_left "after a failure part-way"
    kill "$blocker"
    wait "$blocker" 2>/dev/null
    blocker=""
fi

# 2. TERM while the console runs.
start_run "$work/run2.log"
if wait_for_text "$work/run2.log" "Starting the console"; then
    sleep 2
    kill -TERM "$runner"
    wait "$runner"
    status=$?
    [ $status -eq 143 ] || fail "./run ended by TERM exits $status"
else
    cat "$work/run2.log" >&2
    fail "./run did not reach the console"
fi
runner=""
expect_nothing_left "after TERM"

# 3. Killed outright.
start_run "$work/run3.log"
if wait_for_text "$work/run3.log" "Starting the console"; then
    sleep 2
    kill -9 "$runner"
    wait "$runner" 2>/dev/null
else
    cat "$work/run3.log" >&2
    fail "./run did not reach the console"
fi
runner=""
expect_nothing_left "after SIGKILL"

[ $failures -gt 0 ] && exit 1
echo "run cleanup test passed"
# Skipped rather than passed when the failure part-way could not be tried.
[ $skipped -eq 0 ] || exit 77
