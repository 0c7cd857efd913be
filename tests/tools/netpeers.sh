#!/bin/sh
# Runs the remote-call server and client scripts as two scripthost processes on a loopback port no
# socket of the machine uses, and checks that both exit 0 and print the same hash.
#   netpeers.sh SCRIPTHOST SCRIPTS-FOLDER
host=$1
cd "$2" || exit 2
out=$(mktemp -d) || exit 2
trap 'rm -rf "$out"' EXIT
# The local ports of every IPv4 and IPv6 socket, in the kernel's hexadecimal.
used=$(awk 'FNR > 1 { split($2, a, ":"); print a[2] }' /proc/net/tcp /proc/net/tcp6 2>/dev/null)
port=
for try in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    candidate=$((20000 + $(od -An -N2 -tu2 /dev/urandom) % 30000))
    if ! printf '%s\n' "$used" | grep -qx "$(printf '%04X' "$candidate")"; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || { echo "no free port found"; exit 1; }
"$host" net_server.lua "$port" >"$out/server" 2>&1 &
server=$!
"$host" net_client.lua "$port" >"$out/client" 2>&1
client_rc=$?
wait "$server"
server_rc=$?
echo "port $port; server exit $server_rc:"; cat "$out/server"
echo "client exit $client_rc:"; cat "$out/client"
[ "$server_rc" -eq 0 ] && [ "$client_rc" -eq 0 ] || exit 1
server_hash=$(sed -n 's/^hash //p' "$out/server")
client_hash=$(sed -n 's/^hash //p' "$out/client")
[ -n "$server_hash" ] && [ "$server_hash" = "$client_hash" ] || { echo "the hashes differ"; exit 1; }
