#!/usr/bin/env bash
# The README's installation as written, on this machine: the packages built
# with scripts/package.sh outside the build tree and checked with lintian,
# the update's package installed alone with apt, the company made and its
# list address set as the README says, the service's command run as the
# service user kovara, the update run again by a second member of the group
# kovara and the service's command once more, each run's exit status and the
# party table checked; then the window's package installed beside it, both
# purged, and nothing but the company's databases (with their folder and
# the user who owns them) left behind.
#
# Each README command the test runs is first looked up in README.md as it
# stands there, so that the test and the README cannot drift apart. Where a
# command needs the machine's own (a port, a folder in /tmp), the test runs
# it with its own free port and folder; the editor's change of ListeAdresi
# is made with Python; systemd's part (enable, start) is done by running the
# installed unit's ExecStart= as its User= with its UMask= and Environment=.
#
# It installs packages and creates users, so it needs root and a machine
# without an installation of its own: otherwise it skips (status 77).
#
# Usage: package_test.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
readme=$here/README.md
skip() { echo "package_test: skipped: $*" >&2; exit 77; }
fail() { echo "package_test: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "needs root (installs the packages with apt, creates the users kovara and a member of its group)"
for tool in apt apt-get dpkg-deb lintian runuser useradd python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh installs it)"
done
# installed, config-files or not-installed
package_state() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || echo not-installed; }
for pkg in kovara-efatcari kovara-efatcari-desktop; do
  [ "$(package_state "$pkg")" = not-installed ] \
    || skip "$pkg is installed on this machine; its installation is not the test's to remove"
done
for path in /var/lib/kovara /etc/kovara /usr/lib/kovara; do
  [ ! -e "$path" ] || skip "$path exists on this machine"
done
! getent passwd kovara >/dev/null && ! getent group kovara >/dev/null || skip "the user or group kovara exists on this machine"

tmp=$(mktemp -d)
chmod 755 "$tmp"
member=kvxuye$((RANDOM % 9000 + 1000))
server=
cleanup() {
  set +e
  [ -n "$server" ] && kill "$server" 2>/dev/null
  for pkg in kovara-efatcari-desktop kovara-efatcari; do
    [ "$(package_state "$pkg")" = not-installed ] || apt-get purge -y -qq "$pkg" >/dev/null 2>&1
  done
  getent passwd "$member" >/dev/null && userdel "$member"
  getent group "$member" >/dev/null && groupdel "$member"
  getent passwd kovara >/dev/null && userdel kovara
  getent group kovara >/dev/null && groupdel kovara
  rm -rf /var/lib/kovara "$tmp"
}
trap cleanup EXIT

# A command as the README writes it (an indented line of a code block).
readme_command() {
  grep -qxF "    $1" "$readme" || fail "the README no longer says: $1"
}
# Runs a README command, as written or (second argument) with the test's
# own values in its placeholders, from the folder that holds packages/; its
# output is left in $tmp/log.
run_readme() {
  readme_command "$1"
  local command=${2:-$1}
  echo "+ $command" >"$tmp/log"
  (cd "$tmp" && eval "$command") >>"$tmp/log" 2>&1 || { cat "$tmp/log" >&2; fail "failed: $command"; }
}
# apt asks before it installs anything the package needs; the README's
# reader answers, the test says yes beforehand.
printf 'APT::Get::Assume-Yes "true";\nDPkg::Lock::Timeout "300";\n' >"$tmp/apt.conf"
export APT_CONFIG=$tmp/apt.conf DEBIAN_FRONTEND=noninteractive

# What is on the machine before: afterwards only the databases may be new.
snapshot() {
  find /etc /usr /var/lib /opt /srv -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/systemd \
       -o -path /var/lib/man-db \) -prune -o -print 2>/dev/null \
    | grep -vxE '/etc/(passwd|group|shadow|gshadow|subuid|subgid)-?' | sort
}
useradd --home-dir "$tmp/home" --create-home --shell /bin/sh "$member"
snapshot >"$tmp/before"

# The packages, outside the build tree: no package, CPack work folder or
# list of a component's installed files is left in it. (cmake --install's own
# install_manifest.txt may come from another test at the same time.)
readme_command "bash scripts/package.sh"
packaging_leftovers() { ls -A "$build" | grep -E '\.deb$|^_CPack_Packages$|^install_manifest_.*\.txt$' | sort || true; }
packaging_leftovers >"$tmp/build-before"
KVX_BUILD_DIR=$build bash "$here/scripts/package.sh" "$tmp/packages" >"$tmp/package.log" 2>&1 \
  || { cat "$tmp/package.log"; fail "scripts/package.sh failed"; }
packaging_leftovers >"$tmp/build-after"
diff "$tmp/build-before" "$tmp/build-after" >/dev/null \
  || fail "packaging changed the build tree: $(diff "$tmp/build-before" "$tmp/build-after" | grep '^[<>]' | tr '\n' ' ')"
base=$(ls "$tmp"/packages/kovara-efatcari_*.deb)
desktop=$(ls "$tmp"/packages/kovara-efatcari-desktop_*.deb)
[ "$(ls -A "$tmp/packages" | wc -l)" -eq 2 ] || fail "the package folder holds more than the two packages: $(ls -A "$tmp/packages")"

# lintian: errors and warnings fail; the rest is shown.
lintian --fail-on error,warning "$base" "$desktop" >"$tmp/lintian" 2>&1 \
  || { cat "$tmp/lintian"; fail "lintian found errors or warnings"; }
grep -v '^running with root' "$tmp/lintian" >&2 || true

# The unattended update's package carries no widget, browser, printing,
# script-engine or window library (Qt Gui, the window system's, OpenGL's);
# the window's package needs the update's of the same version.
depends=$(dpkg-deb -f "$base" Depends)
for library in libqt6widgets6 libqt6webengine libqt6printsupport6 libqt6qml6 qt6-qpa-plugins libqt6gui6 libqt6opengl6 \
               libx11 libxcb libxkbcommon libegl libgl1 libglx libopengl libwayland; do
  [[ "$depends" != *"$library"* ]] || fail "kovara-efatcari depends on $library: $depends"
done
version=$(dpkg-deb -f "$base" Version)
[[ "$(dpkg-deb -f "$desktop" Depends)" == *"kovara-efatcari (= $version)"* ]] \
  || fail "kovara-efatcari-desktop does not depend on kovara-efatcari (= $version)"

run_readme "apt install ./packages/kovara-efatcari_*.deb"
# (apt itself warns that its command line is not meant for scripts.)
! grep -i "warn" "$tmp/log" | grep -v "apt does not have a stable CLI" || fail "the installation warned"
[ "$(stat -c '%a %U %G' /var/lib/kovara)" = "2770 kovara kovara" ] \
  || fail "/var/lib/kovara is $(stat -c '%a %U %G' /var/lib/kovara)"
[ -f /etc/kovara/registry/machine.json ] || fail "no machine hive"
# Every program and library of the update's package finds what it needs
# without the window's package.
unresolved_libraries() {
  dpkg -L "$1" | while read -r f; do
    [ -f "$f" ] && [ ! -L "$f" ] && head -c 4 "$f" | grep -q ELF && ldd "$f" | sed "s#^#$f: #" | grep "not found"
  done || true
}
missing=$(unresolved_libraries kovara-efatcari)
[ -z "$missing" ] || fail "libraries not found: $missing"

# The sample list, served as the README says, on a port of the test's own.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
site="$tmp/liste"
for line in "mkdir -p /tmp/efatcari-liste/kovarahata" \
            "cp samples/EFaturaKullanicilari.xml /tmp/efatcari-liste/kovarahata/EFaturaKullanicilari.php"; do
  readme_command "$line"
  (cd "$here" && eval "${line//\/tmp\/efatcari-liste/$site}") || fail "failed: $line"
done
serve="python3 -m http.server 8080 --bind 127.0.0.1 --directory /tmp/efatcari-liste"
readme_command "$serve"
serve=${serve//\/tmp\/efatcari-liste/$site}
${serve//8080/$port} >"$tmp/http.log" 2>&1 &
server=$!
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done

# The company, and the list address written where the README says.
run_readme "runuser -u kovara -- /usr/lib/kovara/kvx-makedb --download-route /var/lib/kovara DEMO"
readme_command "editor /etc/kovara/registry/machine.json"
readme_command '"ListeAdresi": {"type": "string", "data": "https://liste.example.com"}'
python3 - "http://127.0.0.1:$port" <<'PY' || fail "ListeAdresi is not where the README says"
import json, sys
path = "/etc/kovara/registry/machine.json"
with open(path) as f:
    hive = json.load(f)
key = hive["root"]
for name in ("Software", "Kovara", "9.0", "EFatCari"):
    key = key["keys"][name]
key["values"]["ListeAdresi"]["data"] = sys.argv[1]
with open(path, "w") as f:
    json.dump(hive, f, indent=4)
PY
readme_command "systemctl enable --now kovara-efatcari@DEMO.timer"

# The service's command, as systemd would start it for DEMO: its user, umask
# and environment (a clean one), the instance for %I.
unit=/lib/systemd/system/kovara-efatcari@.service
[ -f "$unit" ] || fail "$unit is not installed"
unit_value() { sed -n "s/^$1=//p" "$unit"; }
service_user=$(unit_value User)
service_umask=$(unit_value UMask)
mapfile -t service_env < <(unit_value Environment)
service_command=$(unit_value ExecStart)
service_command=${service_command//%I/DEMO}
[ "$service_user" = kovara ] || fail "the service runs as '$service_user'"
run_service() {
  runuser -u "$service_user" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/var/lib/kovara USER=kovara \
    LOGNAME=kovara "${service_env[@]}" sh -c "umask $service_umask; exec $service_command"
}
# A member of the group kovara, from a shell of its own.
run_member() {
  runuser -u "$member" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$tmp/home" USER="$member" \
    LOGNAME="$member" sh -c 'umask 022; exec efatcari SILENT DEMO 1'
}
parties() {
  runuser -u kovara -- /usr/lib/kovara/kvx-sql /var/lib/kovara DEMO \
    -c "SELECT IDENTIFIER, ALIAS, TITLE, PROFILEID, AKTIF FROM KOVARA..TBLEFATCARI ORDER BY IDENTIFIER, ALIAS"
}
# One run: its exit status, its summary line and the party table after it.
# The first fills the empty table with the list's rows; the others find the
# list unchanged and change nothing.
run_update() {
  local who=$1 status=0
  shift
  "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
  [ "$status" -eq 0 ] || { cat "$tmp/err" >&2; fail "the run as $who ended with status $status"; }
  grep -q 'kullanıcı okundu' "$tmp/out" || fail "the run as $who printed no summary: $(cat "$tmp/out")"
  parties >"$tmp/parties" || fail "TBLEFATCARI could not be read after the run as $who"
  echo "$who: $(cat "$tmp/out")"
}
run_update "the service user" run_service
rows=$(grep -oE 'ayıklamadan sonra [0-9]+ satır' "$tmp/out" | grep -oE '[0-9]+')
[ "$(($(wc -l <"$tmp/parties") - 1))" -eq "$rows" ] && [ "$rows" -gt 0 ] \
  || fail "TBLEFATCARI holds $(($(wc -l <"$tmp/parties") - 1)) rows after the first run; the list had $rows"
cp "$tmp/parties" "$tmp/parties-first"
run_readme "adduser <user> kovara" "adduser $member kovara"
for run in "a member of the group kovara:run_member" "the service user again:run_service"; do
  run_update "${run%%:*}" "${run##*:}"
  grep -q ' 0 cari silindi, 0 cari eklendi' "$tmp/out" || fail "an unchanged list changed parties: $(cat "$tmp/out")"
  cmp -s "$tmp/parties-first" "$tmp/parties" || fail "TBLEFATCARI changed in the run as ${run%%:*}"
done

# The window's package beside it; then both purged.
run_readme "apt install ./packages/kovara-efatcari_*.deb ./packages/kovara-efatcari-desktop_*.deb"
missing=$(unresolved_libraries kovara-efatcari-desktop)
[ -z "$missing" ] || fail "libraries not found: $missing"
run_readme "apt purge kovara-efatcari"
for pkg in kovara-efatcari kovara-efatcari-desktop; do
  [ "$(package_state "$pkg")" = not-installed ] || fail "$pkg is $(package_state "$pkg") after the purge"
done
snapshot >"$tmp/after"
left=$(comm -13 "$tmp/before" "$tmp/after" | grep -vxE '/var/lib/kovara(/(DEMO|KOVARA)\.sqlite(-wal|-shm)?|/KOVARA\.[A-Z]+\.lock)?' || true)
[ -z "$left" ] || fail "purge left behind: $left"
for db in DEMO KOVARA; do
  [ -f "/var/lib/kovara/$db.sqlite" ] || fail "purge removed the database $db"
done
getent passwd kovara >/dev/null || fail "purge removed the user kovara, who owns the databases"
echo "the README's installation ran as written; purge left the databases"
