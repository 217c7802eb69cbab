#!/usr/bin/env bash
# What the cleaning service writes to the journal about a lock file that a Windows client holds
# through Samba: the file, and who holds it, the smbd process and the client behind it. A real
# smbd (Debian's, on a free loopback port, with its configuration and state in a directory of its
# own) serves a share; smbclient opens one lock file there and keeps it open. The service's
# command line, as its unit makes it (Environment=, %f), runs with the unit's capabilities in a
# mount namespace that is read-only but for the unit's ReadWritePaths= (unit_sandbox.sh), where
# Samba's lock directory, /run/samba on Debian, is this server's. It must remove the stale lock
# file, keep the held one and name smbd and the client; without Samba's lock directory writable,
# smbstatus cannot run and the client goes unnamed, which shows that ReadWritePaths= needs it.
#   systemd_clean_holders_test.sh SERVICE_FILE PROGRAM
# Needs root, smbd, smbclient, smbstatus, unshare and setpriv; exits 77 (skipped) without them.
set -euo pipefail
source "$(dirname "$0")/unit_sandbox.sh"
service=$(realpath "$1")
program=$(realpath "$2")

require_root_and smbd:samba smbclient:smbclient smbstatus:samba-common-bin unshare:util-linux setpriv:util-linux
smbd=$(PATH=$PATH:/usr/sbin:/sbin command -v smbd)
problems=0
problem() {
    echo "cleaning holders: $*" >&2
    problems=$((problems + 1))
}

scratch=$(mktemp -d)
smbd_pid=
client_pid=
feeder_pid=
# stop PID: SIGTERM, and SIGKILL to its process group (smbd's workers) when it has not gone
# within five seconds.
stop() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$1" 2>/dev/null || kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    exec 7>&- || true
    stop "$client_pid"
    stop "$feeder_pid"
    stop "$smbd_pid"
    rm -rf "$scratch"
}
trap cleanup EXIT
chmod 755 "$scratch"
share=$scratch/srv/paradox
samba=$scratch/samba
mkdir -p "$share/DATA" "$samba"/{private,lock,state,cache,pid,ncalrpc,bind-dns,log}
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$samba/smb.conf" <<EOF
[global]
  smb ports = $port
  interfaces = lo
  bind interfaces only = yes
  disable netbios = yes
  server role = standalone server
  private dir = $samba/private
  lock directory = $samba/lock
  state directory = $samba/state
  cache directory = $samba/cache
  pid directory = $samba/pid
  ncalrpc dir = $samba/ncalrpc
  binddns dir = $samba/bind-dns
  log file = $samba/log/smbd.log
  passdb backend = tdbsam:$samba/private/passdb.tdb
  map to guest = Bad User
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
[paradox]
  path = $share
  read only = no
  guest ok = yes
  force user = root
EOF
# In a process group of its own, which its workers join, so that all of them can be stopped.
setsid "$smbd" --foreground --no-process-group --configfile="$samba/smb.conf" >"$samba/log/stdout" 2>&1 &
smbd_pid=$!
for _ in $(seq 100); do
    if (: <"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    kill -0 "$smbd_pid" 2>/dev/null || { echo "smbd did not start: $(cat "$samba/log/stdout")" >&2; exit 1; }
    sleep 0.1
done

# The client: an smbclient session fed through a FIFO, which opens DATA\PARADOX.NET and keeps it.
: >"$share/DATA/PARADOX.NET"
mkfifo "$scratch/client-input"
sleep 600 >"$scratch/client-input" &
feeder_pid=$!
smbclient --configfile="$samba/smb.conf" "//127.0.0.1/paradox" --port="$port" -N <"$scratch/client-input" \
    >"$scratch/client.out" 2>&1 &
client_pid=$!
exec 7>"$scratch/client-input"
echo 'open DATA\PARADOX.NET' >&7
locked=
for _ in $(seq 100); do
    locked=$(smbstatus --configfile="$samba/smb.conf" -L 2>/dev/null || true)
    if grep -q "DATA/PARADOX.NET" <<<"$locked"; then break; fi
    sleep 0.1
done
grep -q "DATA/PARADOX.NET" <<<"$locked" ||
    { echo "the client did not open DATA\\PARADOX.NET: $(cat "$scratch/client.out")" >&2; exit 1; }
holder=$(awk '/DATA\/PARADOX.NET/ { print $1 }' <<<"$locked")
touch -d '2 hours ago' "$share/DATA/PARADOX.NET"

instance=$(systemd-escape --path "$share")
unit_files=("$service")
read -r -a command <<<"$(unit_command "$instance")"
command[0]=$program
# The unit's writable directories, Samba's lock directory standing for this server's.
writable=()
while read -r path; do
    path=$(unit_specifiers "$instance" "${path#-}")
    if [ "$path" = /run/samba ]; then path=$samba/lock; fi
    writable+=("$path")
done < <(unit_setting ReadWritePaths | tr ' ' '\n')
[[ " ${writable[*]} " == *" $samba/lock "* ]] || problem "the unit does not make Samba's lock directory writable"

# run NAME WRITABLE...: the command in the sandbox, with a stale lock file beside the held one.
run() {
    local name=$1
    shift
    : >"$share/DATA/PARADOX.LCK"
    touch -d '2 hours ago' "$share/DATA/PARADOX.LCK"
    run_sandboxed "$scratch/$name" "$(unit_bounding_set)" "$scratch/private-tmp" "$@" -- "${command[@]}"
    echo "$name: ${command[*]} exits $(cat "$scratch/$name.status"):"
    cat "$scratch/$name.out" "$scratch/$name.err"
}

run clean "${writable[@]}"
[ "$(cat "$scratch/clean.status")" = 1 ] || problem "the run does not exit 1 (a lock file kept): $(cat "$scratch/clean.status")"
[ ! -e "$share/DATA/PARADOX.LCK" ] || problem "the stale DATA/PARADOX.LCK was not removed"
[ -e "$share/DATA/PARADOX.NET" ] || problem "the held DATA/PARADOX.NET was removed"
grep -E "^in-use .*smbd\[$holder\] for 127\.0\.0\.1 .*$share/DATA/PARADOX.NET\$" "$scratch/clean.out" >/dev/null ||
    problem "the journal does not name the file kept, smbd[$holder] and its client 127.0.0.1"

run without-samba-lock "$share"
grep -qF "smbd[$holder]" "$scratch/without-samba-lock.out" ||
    problem "without Samba's lock directory the process is not named either"
if grep -qF "for 127.0.0.1" "$scratch/without-samba-lock.out"; then
    problem "the client is named without Samba's lock directory too: the check above proves nothing"
fi
exit $((problems > 0))
