#!/bin/bash
# Runs CMD beside an sftp server of its own: OpenSSH's sshd on 127.0.0.1 on a
# free port, key-only login for the current user, the key held by an
# ssh-agent. Exports KORVANE_SFTP (the server's root URI, "sftp://USER@127.0.0.1:PORT/")
# or, when the server cannot start, KORVANE_SFTP_SKIP with the reason.
# Both processes end with CMD. Runs inside the test's session bus (tests/headless.sh).
set -u

dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-sftp.XXXXXX")
sshd_pid=""
agent_pid=""
cleanup() {
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
    [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null && wait "$agent_pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT

unavailable() {
    export KORVANE_SFTP_SKIP="$1"
    unset KORVANE_SFTP
}

port=""
log="/dev/null"

stop_sshd() {
    kill "$sshd_pid" 2>/dev/null
    wait "$sshd_pid" 2>/dev/null
    sshd_pid=""
}

# Starts sshd on a free port; a port in use makes sshd exit, and another is tried.
start_sshd() {
    local sshd=$1 user=$2 pam=$3
    for _ in $(seq 1 20); do
        port=$((20000 + RANDOM % 40000))
        log="$dir/sshd-$port.log"
        cat > "$dir/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile none
AuthorizedKeysFile $dir/authorized_keys
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $user
UsePAM $pam
StrictModes no
Subsystem sftp internal-sftp
CONFIG
        "$sshd" -D -e -f "$dir/sshd_config" 2>"$log" &
        sshd_pid=$!
        for _ in $(seq 1 200); do
            grep -q "Server listening" "$log" 2>/dev/null && break
            kill -0 "$sshd_pid" 2>/dev/null || break
            sleep 0.05
        done
        grep -q "Server listening" "$log" && kill -0 "$sshd_pid" 2>/dev/null && return 0
        stop_sshd
        grep -q -i "address already in use" "$log" || return 1
    done
    return 1
}

start_peer() {
    local sshd user
    sshd=$(command -v sshd || echo /usr/sbin/sshd)
    [ -x "$sshd" ] || { unavailable "no sshd (install openssh-server)"; return; }
    for tool in sftp ssh-agent ssh-add ssh-keygen; do
        command -v "$tool" >/dev/null || { unavailable "no $tool (install openssh-client)"; return; }
    done
    # sshd insists on its privilege-separation directory.
    mkdir -p /run/sshd 2>/dev/null
    user=$(id -un)

    ssh-keygen -q -t ed25519 -N "" -f "$dir/host_key" -C korvane-host >/dev/null &&
        ssh-keygen -q -t ed25519 -N "" -f "$dir/user_key" -C korvane-user >/dev/null ||
        { unavailable "ssh-keygen failed"; return; }
    cp "$dir/user_key.pub" "$dir/authorized_keys"

    # ssh takes the home folder from the passwd entry, not from HOME, so the
    # key reaches it through the agent and nothing is written to the real home.
    ssh-agent -D -a "$dir/agent" >/dev/null 2>&1 &
    agent_pid=$!
    for _ in $(seq 1 100); do
        [ -S "$dir/agent" ] && break
        sleep 0.05
    done
    export SSH_AUTH_SOCK="$dir/agent"
    ssh-add -q "$dir/user_key" 2>/dev/null || { unavailable "ssh-add failed"; return; }

    # Without PAM sshd refuses an account whose password is locked; with PAM
    # some containers refuse the session. One of the two serves.
    for pam in no yes; do
        start_sshd "$sshd" "$user" "$pam" || continue
        echo pwd | sftp -q -b - -F /dev/null -o BatchMode=yes -o ConnectTimeout=10 \
            -o NoHostAuthenticationForLocalhost=yes -o UserKnownHostsFile=/dev/null \
            -P "$port" "$user@127.0.0.1" >"$dir/login.log" 2>&1 && break
        stop_sshd
    done
    if [ -z "$sshd_pid" ]; then
        unavailable "sshd did not serve a key login: $(tr '\n' ' ' < "$log") $(tr '\n' ' ' 2>/dev/null < "$dir/login.log")"
        return
    fi
    # The gvfs daemons are started by the session bus with its environment.
    dbus-update-activation-environment SSH_AUTH_SOCK ||
        { unavailable "cannot hand SSH_AUTH_SOCK to the session bus"; return; }

    export KORVANE_SFTP="sftp://$user@127.0.0.1:$port/"
    unset KORVANE_SFTP_SKIP
}

start_peer
"$@"
