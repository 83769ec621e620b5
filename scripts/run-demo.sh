#!/usr/bin/env bash
# Runs the client against a local demo: the analysis server on 127.0.0.1 with its
# embedded SQLite store, and an OpenSSH sshd serving the demo SFTP account.
#
# Everything the demo keeps lives under run/demo/ (ignored by git). The demo
# account's password and the administrator's password are generated at the first
# run and kept in run/demo/secrets/ (readable by the owner only).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

bash scripts/install-deps.sh
# Its own build folder, so that the test build keeps its settings.
BUILD_DIR=build-demo bash scripts/build.sh -DVUVUDOVI_BUILD_TESTS=OFF

DEMO="$ROOT/run/demo"
SECRETS="$DEMO/secrets"
DEMO_USER="${VUVUDOVI_DEMO_USER:-vuvudovi}"
TCP_PORT="${VUVUDOVI_DEMO_TCP_PORT:-7000}"
SSH_PORT="${VUVUDOVI_DEMO_SSH_PORT:-2222}"
mkdir -p "$DEMO/client" "$DEMO/sshd" "$SECRETS"
chmod 700 "$SECRETS"

secret() {  # secret NAME: a random secret kept across runs
  local file="$SECRETS/$1"
  if [ ! -s "$file" ]; then
    (umask 077; head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20 > "$file")
  fi
  cat "$file"
}
SSH_PASSWORD=$(secret ssh_password)
ADMIN_PASSWORD=$(secret admin_password)

# The demo SFTP account; its home is the server's data folder.
if ! id "$DEMO_USER" >/dev/null 2>&1; then
  $SUDO useradd --create-home --shell /bin/bash "$DEMO_USER"
fi
echo "$DEMO_USER:$SSH_PASSWORD" | $SUDO chpasswd
DATA_DIR=$(getent passwd "$DEMO_USER" | cut -d: -f6)

# sshd with its own host key and configuration, on loopback only.
if [ ! -f "$DEMO/sshd/ssh_host_ed25519_key" ]; then
  ssh-keygen -q -t ed25519 -N '' -f "$DEMO/sshd/ssh_host_ed25519_key"
fi
cat > "$DEMO/sshd/sshd_config" <<CFG
ListenAddress 127.0.0.1
Port $SSH_PORT
HostKey $DEMO/sshd/ssh_host_ed25519_key
PidFile $DEMO/sshd/sshd.pid
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PermitRootLogin no
AllowUsers $DEMO_USER
Subsystem sftp internal-sftp
StrictModes no
CFG
$SUDO mkdir -p /run/sshd

# The client checks host keys against the user's known_hosts: record the demo's.
mkdir -p "$HOME/.ssh" && chmod 700 "$HOME/.ssh"
touch "$HOME/.ssh/known_hosts"
ssh-keygen -q -R "[127.0.0.1]:$SSH_PORT" -f "$HOME/.ssh/known_hosts" >/dev/null 2>&1 || true
echo "[127.0.0.1]:$SSH_PORT $(cut -d' ' -f1,2 "$DEMO/sshd/ssh_host_ed25519_key.pub")" >> "$HOME/.ssh/known_hosts"

# Demo input: a small genome, its gene track and two paired-end samples, in the
# account's home where the remote file browser starts.
if [ ! -s "$DATA_DIR/demo/raw/sampleB_R2.fastq.gz" ]; then
  $SUDO bash scripts/make-demo-data.sh "$DATA_DIR/demo"
fi

# The demo maps every variant-call engine to bcftools, which Debian ships.
cat > "$DEMO/runner.conf" <<CFG
jbrowse = $ROOT/tools/jbrowse/node_modules/.bin/jbrowse
engine.GATK = bcftools
engine.DeepVariant = bcftools
engine.VarScan = bcftools
CFG

(umask 077; cat > "$DEMO/server.conf" <<CFG
# Demo analysis server (see server/vuvudovi-server.conf.example for every key)
listen_address = 127.0.0.1
tcp_port = $TCP_PORT
http_port = 5000
data_dir = $DATA_DIR
db_path = $DEMO/vuvudovi.db
ssh_user = $DEMO_USER
admin_email = admin@localhost
admin_password = $ADMIN_PASSWORD
runner_config = $DEMO/runner.conf
CFG
)

(umask 077; cat > "$DEMO/client/server.cfg" <<CFG
IP=127.0.0.1
PORT=$TCP_PORT
FTP_ADDRESS=127.0.0.1
FTP_PORT=$SSH_PORT
FTP_USERNAME=$DEMO_USER
FTP_USERPASS=$SSH_PASSWORD
SSH_PROBE_PORT=$SSH_PORT
JB_PATH=$DEMO/client/Vuvudovi
CFG
)
ln -sfn "$ROOT/images" "$DEMO/client/images"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do $SUDO kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

$SUDO /usr/sbin/sshd -D -e -f "$DEMO/sshd/sshd_config" 2> "$DEMO/sshd/sshd.log" &
pids+=($!)
$SUDO "$ROOT/build-demo/server/vuvudovi-server" --config "$DEMO/server.conf" > "$DEMO/server.log" 2>&1 &
pids+=($!)

for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$TCP_PORT") 2>/dev/null && break
  sleep 0.1
done

echo "Demo server on 127.0.0.1:$TCP_PORT (HTTP 5000), SFTP on 127.0.0.1:$SSH_PORT."
echo "Log in as 'admin'; the password is in $SECRETS/admin_password"
echo "Server log: $DEMO/server.log"
cd "$DEMO/client"
"$ROOT/build-demo/app/vuvudovi"
