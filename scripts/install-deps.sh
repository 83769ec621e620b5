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
  fastqc trimmomatic bwa samtools picard-tools bamtools snpeff bcftools tabix
  art-nextgen-simulation-tools default-jre-headless zip unzip python3
)
PACKAGES+=("${PIPELINE_PACKAGES[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  echo "All packages present."
else
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# JBrowse 2's command-line tool (npm package), kept inside the repository
# under tools/jbrowse; the JBrowse step runs tools/jbrowse/node_modules/.bin/jbrowse.
JBROWSE_CLI_VERSION=4.3.0
ROOT=$(cd "$(dirname "$0")/.." && pwd)
JBROWSE_DIR="$ROOT/tools/jbrowse"
installed=$(cd "$JBROWSE_DIR" 2>/dev/null && node -p "require('@jbrowse/cli/package.json').version" 2>/dev/null || true)
if [ "$installed" != "$JBROWSE_CLI_VERSION" ]; then
  if ! command -v npm >/dev/null; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends nodejs npm
  fi
  mkdir -p "$JBROWSE_DIR"
  npm install --prefix "$JBROWSE_DIR" --no-audit --no-fund "@jbrowse/cli@$JBROWSE_CLI_VERSION"
fi
