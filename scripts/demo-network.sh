#!/usr/bin/env bash
# A throwaway Nebula network on this machine to try the client against: a CA,
# a lighthouse and one host certificate made with nebula-cert, the lighthouse
# started on 127.0.0.1 with its tun device disabled, and a host configuration
# to upload in the client. Nothing leaves loopback and nothing needs root.
#
#   scripts/demo-network.sh [--dir DIR] [--port PORT] [--foreground]
#
#   --dir DIR      where the files go (default: a new temporary folder)
#   --port PORT    the lighthouse's UDP port on 127.0.0.1 (default 4242)
#   --foreground   run the lighthouse in this process instead of the background
set -euo pipefail

usage() { sed -n '7,11p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }

dir="" port=4242 foreground=0
while [ $# -gt 0 ]; do
    case $1 in
        --dir) dir=${2:?}; shift 2 ;;
        --port) port=${2:?}; shift 2 ;;
        --foreground) foreground=1; shift ;;
        *) usage ;;
    esac
done
case $port in ''|*[!0-9]*) usage ;; esac

for tool in nebula nebula-cert; do
    command -v "$tool" >/dev/null || { echo "error: $tool not found; install the nebula package (scripts/install-deps.sh)" >&2; exit 1; }
done

if [ -z "$dir" ]; then
    dir=$(mktemp -d "${TMPDIR:-/tmp}/pellar-grove-demo.XXXXXX")
else
    mkdir -p "$dir"
fi
dir=$(cd "$dir" && pwd)
# Private keys live here.
chmod 700 "$dir"
cd "$dir"
rm -f ca.crt ca.key lighthouse.crt lighthouse.key host.crt host.key

# One day is plenty for a demo, and an old folder cannot be reused by mistake.
nebula-cert ca -name "Pellar Grove demo" -duration 24h
nebula-cert sign -name lighthouse -ip 192.168.100.1/24 -out-crt lighthouse.crt -out-key lighthouse.key
nebula-cert sign -name host -ip 192.168.100.2/24 -out-crt host.crt -out-key host.key

indent() { sed 's/^/    /' "$1"; }

# Shared by both ends: no tun device (so no root and no routed packets),
# allow everything inside the overlay, text logs the client can read.
common() {
    cat <<EOF
tun:
  disabled: true
firewall:
  outbound:
    - {port: any, proto: any, host: any}
  inbound:
    - {port: any, proto: any, host: any}
logging:
  level: info
  format: text
EOF
}

{
    cat <<EOF
pki:
  ca: $dir/ca.crt
  cert: $dir/lighthouse.crt
  key: $dir/lighthouse.key
static_host_map: {}
lighthouse:
  am_lighthouse: true
listen:
  host: 127.0.0.1
  port: $port
EOF
    common
} >lighthouse.yml

# The host's keys go inline, so the one file is all the client needs.
{
    cat <<EOF
# Pellar Grove demo host: upload this file in the client, then press Connect.
pki:
  ca: |
$(indent ca.crt)
  cert: |
$(indent host.crt)
  key: |
$(indent host.key)
static_host_map:
  "192.168.100.1": ["127.0.0.1:$port"]
lighthouse:
  am_lighthouse: false
  interval: 60
  hosts:
    - "192.168.100.1"
listen:
  host: 127.0.0.1
  port: 0
punchy:
  punch: false
EOF
    common
} >host.yml
chmod 600 ./*.key host.yml

if [ "$foreground" -eq 1 ]; then
    echo "Host configuration: $dir/host.yml" >&2
    exec nebula -config "$dir/lighthouse.yml"
fi

nohup nebula -config "$dir/lighthouse.yml" >lighthouse.log 2>&1 </dev/null &
pid=$!
echo "$pid" >lighthouse.pid
for _ in $(seq 100); do
    grep -q "Nebula interface is active" lighthouse.log && break
    kill -0 "$pid" 2>/dev/null || { cat lighthouse.log >&2; echo "error: the lighthouse did not start" >&2; exit 1; }
    sleep 0.1
done
grep -q "Nebula interface is active" lighthouse.log || { kill "$pid"; echo "error: the lighthouse did not come up" >&2; exit 1; }

cat <<EOF
Lighthouse running on 127.0.0.1:$port (pid $pid), log in $dir/lighthouse.log

Host configuration to upload in the client:
  $dir/host.yml

Stop the lighthouse when done:
  kill $pid
and remove the folder:
  rm -rf $dir
EOF
