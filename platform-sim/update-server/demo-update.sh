#!/usr/bin/env bash
# `make demo ARGS=--update`: signs the demo package with the demo key pair (the tool of the demo
# installation pins its public key), starts the update server stand-in on 127.0.0.1, runs
# `zentrik-edr --update` of the demo installation against it, and stops it.
#   demo-update.sh SERVER_PROGRAM DEMO_DIR KEY_DIR
set -euo pipefail
server=$1
demo_dir=$2
key_dir=$3
here=$(cd "$(dirname "$0")" && pwd)
api_key=$(sed -n 's/^api_key = "\(.*\)"$/\1/p' "$demo_dir/config.toml" | head -n 1)
mkdir -p "$demo_dir/tmp" "$demo_dir/server"
# What the server offers: the harmless installer script under a package's name.
cp "$here/demo-installer.sh" "$demo_dir/server/zentrik-edr-2.1.0.pkg"
# Signed as a vendor signs each package: the signature file goes into the server's answer.
echo "Signature du paquet avec la cle de demonstration ($key_dir/minisign.key):"
minisign -S -s "$key_dir/minisign.key" -m "$demo_dir/server/zentrik-edr-2.1.0.pkg" \
  -t "zentrik-edr 2.1.0 (demonstration)"
sed 's/^/  /' "$demo_dir/server/zentrik-edr-2.1.0.pkg.minisig"

coproc SERVER { exec "$server" --api-key "$api_key" --version 2.1.0 \
  --package "$demo_dir/server/zentrik-edr-2.1.0.pkg" \
  --signature "$demo_dir/server/zentrik-edr-2.1.0.pkg.minisig" 2> "$demo_dir/server/requests.log"; }
server_pid=$SERVER_PID
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
# The first line comes once the server listens.
read -r url <&"${SERVER[0]}"
echo "Serveur de mise a jour de demonstration: $url (certificat auto-signe)"

# The stand-in's certificate is self-signed and unknown to the system's store, so this run turns
# the certificate check off through the environment layer of the configuration; the package is
# still checked against the SHA-256 that the server announces and against the pinned key.
cd "$demo_dir"
status=0
EDR__SENDER__SERVER_URL="$url/api/edr" EDR__SENDER__VERIFY_TLS=false TMPDIR="$demo_dir/tmp" \
  PATH="$SIM_BIN:$PATH" ./zentrik-edr --update || status=$?
echo "Requetes recues par le serveur:"
cat "$demo_dir/server/requests.log"
for package in "$demo_dir"/tmp/*; do
  [ -f "$package" ] && echo "Paquet telecharge: $package (SHA-256 $(sha256sum "$package" | cut -d' ' -f1))"
done
exit "$status"
