#!/usr/bin/env bash
# Installs every Debian package that building, running and testing needs.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools
  libssh-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libsqlite3-dev sqlite3 libsodium-dev libssl-dev zlib1g-dev
  libgtest-dev googletest
  openssh-server openssh-client sshpass
  fonts-nanum
  iproute2 procps
)
# The analysis pipeline's tools (the server runs them).
PIPELINE_PACKAGES=(
)
PACKAGES+=("${PIPELINE_PACKAGES[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  echo "All packages present."
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
