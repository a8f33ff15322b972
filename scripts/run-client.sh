#!/usr/bin/env bash
# Installs what is needed, builds the client and starts it. Arguments go to the
# client. Without a screen (no DISPLAY, no WAYLAND_DISPLAY) it runs on a
# virtual one, so it still starts, e.g. over ssh.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

say() { printf '==> %s\n' "$*"; }

say "Installing dependencies"
bash scripts/install-deps.sh

say "Configuring build/"
cmake -S . -B build
say "Building the client"
cmake --build build -j"$(nproc)" --target pellar-grove assets

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    say "No DISPLAY or WAYLAND_DISPLAY: starting the client on a virtual screen (xvfb-run)"
    exec xvfb-run -a -s "-screen 0 1280x1024x24" build/pellar-grove "$@"
fi
say "Starting build/pellar-grove"
exec build/pellar-grove "$@"
