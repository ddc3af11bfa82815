#!/usr/bin/env bash
# The installation as the Debian package lays it out: the build installed
# under a temporary folder (DESTDIR, prefix /usr), its systemd units checked,
# the sample company made with the installed tools and the installation's
# machine hive (without KokDizin, as the package ships it), and the
# unattended update run by the installed program, started through its link
# on the path, finding its root from its own folder and loading nothing from
# the build tree.
#
# Usage: install_test.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
sample_list_server=
trap '[ -n "$sample_list_server" ] && kill "$sample_list_server" 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

DESTDIR=$tmp/dest cmake --install "$build" --prefix /usr >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install failed"; }
root=$tmp/dest/usr/lib/kovara
program=$tmp/dest/usr/bin/efatcari
[ "$(readlink -f "$program")" = "$root/efatcari" ] || fail "$program does not lead to $root/efatcari"
for f in Ortak/KvxDBXC.DLL Ortak/ZuvosDLL.DLL Ortak/Yermali.DLL TEMELSET/sarnitdb.DLL KvxTLB/SLWDBridge.tlb \
         Temalar/Desktop/Kovara_RED.vsf Sulvano/BMP/jqpljs Bemrosa/BMP/jqTagEditor db/company.sql libefatcari.so; do
  [ -f "$root/$f" ] || fail "$f is not installed"
done

units=$tmp/dest/lib/systemd/system
grep -qx 'ExecStart=/usr/bin/efatcari SILENT "%I" ${KOVARA_BRANCH}' "$units/kovara-efatcari@.service" \
  || fail "the service does not start /usr/bin/efatcari"
if command -v systemd-analyze >/dev/null; then
  # An instance of each template, the program's path that of this
  # installation (verify checks that the command is there).
  mkdir "$tmp/units"
  sed "s#/usr/bin/efatcari#$program#" "$units/kovara-efatcari@.service" >"$tmp/units/kovara-efatcari@.service"
  cp "$units/kovara-efatcari@.timer" "$tmp/units/"
  (cd "$tmp/units" && systemd-analyze verify --man=no ./kovara-efatcari@DEMO.timer ./kovara-efatcari@DEMO.service) \
    || fail "systemd-analyze verify refused the units"
fi

source "$here/scripts/sample-list-server.sh"
start_sample_list_server "$tmp/work"
bash "$here/scripts/demo-company.sh" "$tmp/work" "$root" "$sample_list_address" >"$tmp/company.log" 2>&1 \
  || { cat "$tmp/company.log"; fail "the sample company could not be made with the installed tools"; }
export KOVARA_REGISTRY_DIR=$tmp/work/registry
status=0
(cd "$tmp" && LD_DEBUG=files "$program" SILENT DEMO 1 >"$tmp/out" 2>"$tmp/err") || status=$?
[ "$status" -eq 0 ] || { grep -v '^ *[0-9]*:' "$tmp/err" >&2; fail "the installed program ended with status $status"; }
grep -q 'kullanıcı okundu' "$tmp/out" || fail "no summary line: $(cat "$tmp/out")"
loaded_from_build=$(grep -o "file=$build/[^ ]*" "$tmp/err" | sort -u || true)
[ -z "$loaded_from_build" ] || fail "loaded from the build tree: $loaded_from_build"
# The unattended run maps no window library (Qt Gui, the window system's,
# OpenGL's): neither what its programs and the shipped libraries it loads
# link (ldd follows every library they need) nor what the run above loaded,
# as the loader traced it, libraries opened while it ran included.
window_libraries='lib(Qt6(Gui|Widgets|OpenGL|XcbQpa|WaylandClient)|X11|X11-xcb|xcb[-a-z0-9]*|EGL|GL|GLESv[0-9]|GLX|GLdispatch|OpenGL|wayland-[a-z]+|xkbcommon[-a-z0-9]*)\.so'
for f in efatcari kvx-makedb kvx-sql Ortak/KvxDBXC.DLL Ortak/Yermali.DLL; do
  ldd "$root/$f" >"$tmp/ldd" || fail "ldd failed on $f"
  linked=$(grep -oE "$window_libraries" "$tmp/ldd" | sort -u | tr '\n' ' ' || true)
  [ -z "$linked" ] || fail "$f links window libraries: $linked"
done
grep -q "file=[^ ]*libQt6Core\.so" "$tmp/err" || fail "the run left no loader trace"
grep -q "file=[^ ]*KvxDBXC\.DLL" "$tmp/err" || fail "the loader trace shows no library opened while the run ran"
loaded=$(grep -oE "file=[^ ]*$window_libraries[^ ]*" "$tmp/err" | sort -u | tr '\n' ' ' || true)
[ -z "$loaded" ] || fail "the unattended run loaded window libraries: $loaded"
# The sample company's four parties, less those removed, and those added.
removed=$(grep -oE '[0-9]+ cari silindi' "$tmp/out" | grep -oE '^[0-9]+')
added=$(grep -oE '[0-9]+ cari eklendi' "$tmp/out" | grep -oE '^[0-9]+')
parties=$("$root/kvx-sql" "$tmp/work/data" DEMO -c "SELECT COUNT(*) AS N FROM KOVARA..TBLEFATCARI")
echo "$parties" | grep -qw "$((4 - removed + added))" || fail "the party table after the run: $parties"
# The installed kvx-makedb selects the download route only when asked to,
# and a second time adds no second row.
"$root/kvx-makedb" --download-route "$tmp/work/data" DEMO || fail "kvx-makedb --download-route failed on DEMO again"
"$root/kvx-makedb" "$tmp/work/data" PLAIN || fail "kvx-makedb failed on PLAIN"
routes=$("$root/kvx-sql" "$tmp/work/data" DEMO -c "SELECT SIRKET_KODU, COUNT(*) AS N FROM KOVARA..PRGOZELPRM
          WHERE GRUPKOD = 'FATURA' AND ANAHTAR = 'CARIGUNCELLEDEFAULT' GROUP BY SIRKET_KODU")
[ "$routes" = $'SIRKET_KODU | N\nDEMO | 1' ] || fail "the download route's rows by company: $routes"
status=0
"$root/kvx-makedb" --download "$tmp/work/data" DEMO 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "kvx-makedb took an unknown option (status $status)"
echo "installed into $tmp/dest, the update ran: $(cat "$tmp/out")"
