#!/usr/bin/env bash
# cmake --install from the build tree into scratch folders: the files and their modes under the
# default prefix and under /usr, and a unit that names the installed paths and verifies.
#   install_tree_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The default prefix, as `cmake --install` with no --prefix uses it.
DESTDIR=$scratch/local cmake --install "$build" --prefix /usr/local >/dev/null
expected="usr/local/bin/dnp3-agent-client 755
usr/local/bin/dnp3-outstation-sim 755
usr/local/etc/default/dnp3-agent 644
usr/local/lib/systemd/system/dnp3-agent.service 644
usr/local/sbin/dnp3-agent 755
usr/local/share/bash-completion/completions/dnp3-agent-client 644
usr/local/share/doc/dnp3-agent/README.md.gz 644
usr/local/share/doc/dnp3-agent/changelog.gz 644
usr/local/share/doc/dnp3-agent/copyright 644
usr/local/share/doc/dnp3-agent/examples/options.conf 644
usr/local/share/doc/dnp3-agent/examples/tls-credentials.conf 644
usr/local/share/doc/dnp3-agent/outstation-sim.md.gz 644
usr/local/share/man/man1/dnp3-agent-client.1.gz 644
usr/local/share/man/man1/dnp3-outstation-sim.1.gz 644
usr/local/share/man/man8/dnp3-agent.8.gz 644"
actual=$(cd "$scratch/local" && find . -type f -printf '%P %m\n' | grep -v '/man1/dnp3-agent-client-' | sort)
[ "$actual" = "$expected" ] || fail "files under /usr/local:"$'\n'"$actual"
# A page for every subcommand of the client's command table.
pages=$(cd "$scratch/local" && find . -type f -path '*/man1/dnp3-agent-client-*' -printf '%P %m\n' | sort)
wanted=$("$build/tools/agent-client/dnp3-agent-client-docs" names |
  sed 's|.*|usr/local/share/man/man1/dnp3-agent-client-&.1.gz 644|' | sort)
[ -n "$wanted" ] && [ "$pages" = "$wanted" ] || fail "subcommand pages:"$'\n'"$pages"
unit=$scratch/local/usr/local/lib/systemd/system/dnp3-agent.service
grep -qx 'EnvironmentFile=-/usr/local/etc/default/dnp3-agent' "$unit" || fail "environment file in the unit"
grep -q '^ExecStart=/usr/local/sbin/dnp3-agent ' "$unit" || fail "ExecStart in the unit"
for page in man1/dnp3-agent-client.1 man1/dnp3-outstation-sim.1 man8/dnp3-agent.8; do
  zcat "$scratch/local/usr/local/share/man/$page.gz" | grep "dnp3-agent $version" >/dev/null || fail "version in $page"
done

# The Debian layout: prefix /usr puts the environment file under /etc.
DESTDIR=$scratch/usr cmake --install "$build" --prefix /usr >/dev/null
[ -f "$scratch/usr/etc/default/dnp3-agent" ] || fail "no /etc/default/dnp3-agent with prefix /usr"
grep -qx 'EnvironmentFile=-/etc/default/dnp3-agent' "$scratch/usr/usr/lib/systemd/system/dnp3-agent.service" ||
  fail "environment file of the /usr unit"

# A prefix of its own: the unit's ExecStart names a binary that is there, so verify checks all.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
"$scratch/prefix/sbin/dnp3-agent" --version | grep -x "dnp3-agent $version" >/dev/null || fail "installed agent --version"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify --man=no "$scratch/prefix/lib/systemd/system/dnp3-agent.service" ||
    fail "systemd-analyze verify"
else
  echo "systemd-analyze not installed: unit not verified"
fi
bash -n "$scratch/prefix/share/bash-completion/completions/dnp3-agent-client" || fail "completion script syntax"
echo "install tree: ok"
