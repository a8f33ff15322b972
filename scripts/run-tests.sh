#!/usr/bin/env bash
# shellcheck disable=SC2317 # functions here are called from traps and wait_for
# Installs what is needed, builds, and runs every test headless against real
# parts: an X server (Xvfb), a private D-Bus session bus and gnome-keyring as
# the Secret Service. Nothing of the user's own session is touched: HOME and
# the XDG folders point into a temporary folder, removed at the end along with
# every process started here. Extra arguments go to ctest, e.g. -R keychain.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

say() { printf '==> %s\n' "$*"; }
fail() { printf '==> error: %s\n' "$*" >&2; exit 1; }

pids=()
tmp=""

stop() {
    local pid=$1
    kill -0 "$pid" 2>/dev/null || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    local status=$?
    set +e
    # The last started first: the keyring before the bus it sits on.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        stop "${pids[i]}"
    done
    if [ -n "$tmp" ]; then
        rm -rf "$tmp"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Waits up to $1 tenths of a second for the command after it to succeed,
# giving up early if process $2 has died.
wait_for() {
    local tenths=$1 pid=$2
    shift 2
    for _ in $(seq "$tenths"); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

say "Installing dependencies"
bash scripts/install-deps.sh

say "Configuring build/"
cmake -S . -B build
say "Building with $(nproc) jobs"
cmake --build build -j"$(nproc)"

tmp=$(mktemp -d)
export HOME=$tmp/home
export XDG_CONFIG_HOME=$tmp/config
export XDG_DATA_HOME=$tmp/data
export XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/run
export TMPDIR=$tmp/tmp
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 0700 "$tmp" "$XDG_RUNTIME_DIR"
# Nothing from the caller's desktop may leak into the tests.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER GNOME_KEYRING_CONTROL
say "Private home in $tmp"

# Xvfb picks a free display itself and writes its number once it takes clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
has_display() { [ -s "$tmp/display" ]; }
wait_for 300 "${pids[-1]}" has_display || { cat "$tmp/xvfb.log" >&2; fail "Xvfb did not start"; }
display=":$(tr -d '[:space:]' <"$tmp/display")"
say "Xvfb on display $display (pid ${pids[-1]})"

# The bus gets no service folders: nothing can be started behind our back by
# activation (a second keyring, a password prompter), so what runs is only
# what this script starts and stops.
cat >"$tmp/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --nofork --config-file="$tmp/bus.conf" --print-address=3 \
    3>"$tmp/bus-address" >"$tmp/dbus.log" 2>&1 &
pids+=($!)
has_bus() { [ -s "$tmp/bus-address" ]; }
wait_for 100 "${pids[-1]}" has_bus || { cat "$tmp/dbus.log" >&2; fail "dbus-daemon did not start"; }
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$tmp/bus-address")
export DBUS_SESSION_BUS_ADDRESS
say "Session bus at $DBUS_SESSION_BUS_ADDRESS (pid ${pids[-1]})"

# A fresh login keyring, created and unlocked with a throwaway password. No
# DISPLAY, so it can never put up a prompt and wait on it.
password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
printf '%s' "$password" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$tmp/keyring.log" 2>&1 &
pids+=($!)
secrets_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true'
}
wait_for 200 "${pids[-1]}" secrets_owned || { cat "$tmp/keyring.log" >&2; fail "gnome-keyring did not take the Secret Service"; }

# Stored secrets go to the default collection; it must exist and be open.
collection=$(dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.ReadAlias string:default | sed -n 's/.*object path "\(.*\)"/\1/p')
if [ -z "$collection" ] || [ "$collection" = "/" ]; then
    fail "the keyring has no default collection"
fi
dbus-send --session --print-reply --dest=org.freedesktop.secrets "$collection" \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Collection string:Locked |
    grep -q 'boolean false' || fail "the default collection $collection is locked"
say "Secret Service ready: $collection unlocked (pid ${pids[-1]})"

export DISPLAY=$display
export QT_QPA_PLATFORM=xcb

say "Running tests"
set +e
ctest --test-dir build --output-on-failure --no-tests=error "$@"
status=$?
set -e
say "ctest exited with $status"

# The Windows-only registry layer, cross-built and run under Wine.
if [ $# -eq 0 ]; then
    say "Testing the Windows layer under Wine"
    set +e
    bash scripts/test-windows-layer.sh
    windows_status=$?
    set -e
    say "Windows layer tests exited with $windows_status"
    [ "$status" -ne 0 ] || status=$windows_status
fi
exit "$status"
