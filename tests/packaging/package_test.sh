#!/usr/bin/env bash
# Builds the Debian package from the build tree into a scratch folder, checks its control fields
# and file list, runs lintian when it is installed (errors fail), unpacks it and runs the
# unpacked programs: the agent answers "status" over TCP, and both tools print their help.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
scratch=$(mktemp -d)
agent_pid=
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail cpack; }
deb=$scratch/dnp3-agent_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$scratch")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = dnp3-agent ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
# Dependencies come from the binaries (dpkg-shlibdeps), so the C++ runtime is among them.
[[ $(field Depends) == *libstdc++6* && $(field Depends) == *libc6* ]] || fail "Depends: $(field Depends)"
[ "$(field Recommends)" = bash-completion ] || fail "Recommends: $(field Recommends)"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | grep -v '/man1/dnp3-agent-client-' | sort -k2)
expected="-rw-r--r-- ./etc/default/dnp3-agent
-rwxr-xr-x ./usr/bin/dnp3-agent-client
-rwxr-xr-x ./usr/bin/dnp3-outstation-sim
-rw-r--r-- ./usr/lib/systemd/system/dnp3-agent.service
-rwxr-xr-x ./usr/sbin/dnp3-agent
-rw-r--r-- ./usr/share/bash-completion/completions/dnp3-agent-client
-rw-r--r-- ./usr/share/doc/dnp3-agent/README.md.gz
-rw-r--r-- ./usr/share/doc/dnp3-agent/changelog.gz
-rw-r--r-- ./usr/share/doc/dnp3-agent/copyright
-rw-r--r-- ./usr/share/doc/dnp3-agent/examples/options.conf
-rw-r--r-- ./usr/share/doc/dnp3-agent/examples/tls-credentials.conf
-rw-r--r-- ./usr/share/doc/dnp3-agent/outstation-sim.md.gz
-rw-r--r-- ./usr/share/man/man1/dnp3-agent-client.1.gz
-rw-r--r-- ./usr/share/man/man1/dnp3-outstation-sim.1.gz
-rw-r--r-- ./usr/share/man/man8/dnp3-agent.8.gz"
[ "$files" = "$expected" ] || fail "file list:"$'\n'"$files"
pages=$(dpkg-deb -c "$deb" | awk '{print $1, $6}' | grep '/man1/dnp3-agent-client-' | sort -k2)
wanted=$("$build/tools/agent-client/dnp3-agent-client-docs" names |
  sed 's|.*|-rw-r--r-- ./usr/share/man/man1/dnp3-agent-client-&.1.gz|' | sort -k2)
[ -n "$wanted" ] && [ "$pages" = "$wanted" ] || fail "subcommand pages:"$'\n'"$pages"

dpkg-deb -e "$deb" "$scratch/control"
[ "$(cat "$scratch/control/conffiles")" = /etc/default/dnp3-agent ] || fail "conffiles"
# Installed, not started: no maintainer script starts or enables the unit.
! grep -v '^#' "$scratch/control/postinst" | grep -Eq 'start|enable' || fail "postinst starts or enables the unit"

# Purge takes away what "systemctl enable" linked and what the service kept, in a root of its own
# (DPKG_ROOT), with deb-systemd-helper stood in for.
purged=$scratch/purged
mkdir -p "$purged/etc/systemd/system/multi-user.target.wants" "$purged/etc/systemd/system/other.target.wants" \
  "$purged/var/lib/private/dnp3-agent" "$scratch/bin"
ln -s /usr/lib/systemd/system/dnp3-agent.service "$purged/etc/systemd/system/multi-user.target.wants/dnp3-agent.service"
ln -s /usr/lib/systemd/system/dnp3-agent.service "$purged/etc/systemd/system/other.target.wants/dnp3-agent.service"
ln -s /usr/lib/systemd/system/sshd.service "$purged/etc/systemd/system/multi-user.target.wants/sshd.service"
touch "$purged/var/lib/private/dnp3-agent/registry.json"
printf '#!/bin/sh\necho "$@" >>"%s"\n' "$scratch/helper.log" >"$scratch/bin/deb-systemd-helper"
chmod +x "$scratch/bin/deb-systemd-helper"
DPKG_ROOT=$purged PATH=$scratch/bin:$PATH sh "$scratch/control/postrm" purge || fail "postrm purge"
left=$(cd "$purged" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
[ "$left" = etc/systemd/system/multi-user.target.wants/sshd.service ] || fail "left after purge:"$'\n'"$left"
[ "$(cat "$scratch/helper.log")" = "purge dnp3-agent.service" ] || fail "deb-systemd-helper: $(cat "$scratch/helper.log")"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" || fail "lintian errors"
fi

dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root
grep -q '^ExecStart=/usr/sbin/dnp3-agent ' "$root/usr/lib/systemd/system/dnp3-agent.service" || fail "ExecStart"
"$root/usr/bin/dnp3-agent-client" --help | grep '^usage: dnp3-agent-client' >/dev/null || fail "client --help"
"$root/usr/bin/dnp3-outstation-sim" --help | grep '^usage: dnp3-outstation-sim' >/dev/null || fail "simulator --help"

# The unpacked agent on a port the system chooses; it says which.
"$root/usr/sbin/dnp3-agent" -ip 127.0.0.1 -p 0 -log quiet >"$scratch/agent.out" 2>&1 &
agent_pid=$!
port=
for _ in $(seq 400); do  # up to 20 s on a loaded machine
  port=$(sed -n 's/.*listening on 127.0.0.1 port \([0-9]*\).*/\1/p' "$scratch/agent.out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || fail "the agent did not say its port: $(cat "$scratch/agent.out")"
reply=$("$root/usr/bin/dnp3-agent-client" -p "$port" -t 5 --json status) || fail "status: exit $?"
[ "$reply" = '{"params": {"Outstations Connected": 0, "Outstations": {}}}' ] || fail "status reply: $reply"
kill -TERM "$agent_pid"
wait "$agent_pid" || fail "the agent's exit status after SIGTERM: $?"
agent_pid=
echo "package $(basename "$deb"): ok"
