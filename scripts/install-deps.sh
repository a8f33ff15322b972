#!/usr/bin/env bash
# Installs every Debian package the client, its build and its tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  cmake g++ pkg-config          # the build
  qt6-base-dev                  # Qt Widgets, Network, DBus, Test
  qt6-httpserver-dev            # loopback HTTP servers in tests and the service
  qcoro-qt6-dev                 # coroutines over Qt's asynchronous calls
  qtkeychain-qt6-dev            # the protected credential store
  libsecret-1-0                 # loaded by QtKeychain at run time for the Secret Service
  nlohmann-json3-dev            # JSON that keeps member order
  libyaml-dev                   # YAML event parser for configuration files
  libbenchmark-dev              # benchmarks
  xvfb xauth                    # a screen for headless windows
  dbus                          # a private session bus for tests
  gnome-keyring                 # the Secret Service behind QtKeychain
  fonts-dejavu-core             # readable text in the window under Xvfb
  nebula                        # real tunnels for configuration checks and end-to-end tests
  dunst trayer                  # a notification server and a tray host for tray tests under Xvfb
  wine wine64                   # runs the Windows layer's tests (scripts/test-windows-layer.sh)
  g++-mingw-w64-x86-64-posix    # builds the Windows layer; the posix thread model has std::mutex
)

if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
