#!/usr/bin/env bash
# Installs and removes the Windows build under wine, answering its message boxes on a virtual
# display (Xvfb, xdotool). LOCALAPPDATA is a folder whose name has an apostrophe, a blank and
# letters outside ASCII. Wine's powershell.exe is a stub that runs nothing, so a stand-in
# (tests/windows/fake_powershell.cpp) takes its place: it records the arguments it gets and
# ends with the status asked of it. The checks:
#   1. a plain start shows the welcome box; No leaves no file, and so do an install folder that
#      cannot be made and a web tree without the icon;
#   2. Yes with a PowerShell that fails copies the executable and the icon into
#      %LOCALAPPDATA%\Programs\Lumetra, shows the shortcut message, and the copy starts and
#      serves without asking again; the script arrived encoded, its values quoted;
#   3. a second installation while that copy runs;
#   4. --uninstall shows its confirmation: No starts nothing, Yes starts the removal script.
# Usage: scripts/wine-install.sh [path to Lumetra.exe]   (default: build-windows/Lumetra.exe,
# which must be built with the self-install switch on, as scripts/build-windows.sh does)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-"$top/build-windows/Lumetra.exe"}
work=$(cd "$(dirname "$exe")" && pwd)

die() { echo "wine-install: $*" >&2; exit 1; }
[ -f "$exe" ] || die "$exe not found: run scripts/build-windows.sh first"
for tool in wine Xvfb xdotool iconv x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
done

# English button labels (Y for Yes, N for No) and UTF-8 file names.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
export WINEPREFIX="$work/wine-install-prefix" WINEDEBUG=-all
# No Mono or Gecko prompts, and no Linux browser started for the installed copy's study window.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winebrowser.exe="
unset WAYLAND_DISPLAY

tmp=$(mktemp -d)
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || die "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$tmp/display")"

winpath() { printf 'Z:%s' "${1//\//\\}"; }

echo "wine-install: preparing the wine prefix $WINEPREFIX"
# One wine session for the whole run: a new one would rebuild the environment key set below.
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1 || true
local_dir="$tmp/O'Brien Núñez/AppData/Local"
mkdir -p "$local_dir"
install_dir="$local_dir/Programs/Lumetra"
data_dir="$local_dir/Lumetra/Datos"
# Wine gives every process LOCALAPPDATA from this key, whatever the Linux environment says.
wine reg add 'HKCU\Volatile Environment' /v LOCALAPPDATA /d "$(winpath "$local_dir")" /f >/dev/null 2>&1 ||
  die "cannot set LOCALAPPDATA in the wine prefix"
wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d user32.MessageBoxW /f >/dev/null 2>&1 ||
  die "cannot set the relay filter in the wine prefix"

powershell="$WINEPREFIX/drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe"
[ -f "$powershell" ] || die "no powershell.exe in the wine prefix to stand in for"
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -static -municode -mwindows \
  "$top/tests/windows/fake_powershell.cpp" -o "$powershell" -lshell32
export LUMETRA_FAKE_POWERSHELL_LOG
LUMETRA_FAKE_POWERSHELL_LOG=$(winpath "$tmp/powershell.log")

# Starts the program under wine with the message boxes traced; its trace goes to $tmp/$name.err
# and its process id to $pid.
start() {
  local name=$1
  shift
  WINEDEBUG=-all,trace+relay wine "${program:-$exe}" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" </dev/null &
  pid=$!
}
# Answers the next message box captioned Lumetra with a key and waits for it to close.
answer() {
  local key=$1 window=""
  for _ in $(seq 1 600); do
    window=$(xdotool search --name '^Lumetra$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || die "no message box appeared within 60 seconds (waiting to press $key)"
  sleep 0.3
  xdotool key --window "$window" "$key" 2>/dev/null
  for _ in $(seq 1 100); do
    xdotool search --name '^Lumetra$' 2>/dev/null | grep -qx "$window" || return 0
    sleep 0.1
  done
  die "the message box stayed open after $key"
}
finish() {
  local pid=$1 name=$2
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && die "$name did not end"
  wait "$pid" || die "$name ended with status $?"
}
# The message boxes of a run, one line each: the text as the relay trace writes it, then the style.
# The trace cuts long texts short ("..." after the quote) and writes letters outside ASCII as
# \ and four hexadecimal digits.
boxes() { grep -a 'Call user32.MessageBoxW' "$tmp/$1.err" | sed -E 's/.*MessageBoxW\([0-9a-f]+,[0-9a-f]+ L"(.*)"(\.\.\.)?,[0-9a-f]+ L"Lumetra",([0-9a-f]+)\).*/\3 \1/'; }
expect_box() {
  local run=$1 style=$2 text=$3
  boxes "$run" | grep "^$style " | grep -qF "$text" || die "$run: no box of style $style with [$text]; boxes: $(boxes "$run")"
}

# 1. No to the welcome question leaves nothing.
start refuse
answer n
finish "$pid" "the refused installation"
expect_box refuse 00000024 'Bienvenido a Kovesta 1.1.1\n\nAutor del contenido'
traced_tmp=$(winpath "$tmp")
traced_tmp=${traced_tmp//\\/\\\\}  # the trace doubles every backslash
expect_box refuse 00000024 "Se instalar\\00e1 el programa en:\\n${traced_tmp}\\\\O'Brien N"  # the trace ends here
[ "$(boxes refuse | wc -l)" = 1 ] || die "a refused installation showed more boxes: $(boxes refuse)"
[ -z "$(ls -A "$local_dir")" ] || die "a refused installation left: $(find "$local_dir")"
echo "wine-install: No to the welcome question leaves no file"

# An install folder that cannot be made, and a web tree without the icon: each shows its
# message and leaves nothing.
touch "$local_dir/Programs"
start blocked
answer y
answer Return
finish "$pid" "the installation into a blocked folder"
expect_box blocked 00000010 'Programs'
echo "wine-install: the blocked folder's box: $(boxes blocked | tail -n 1)"
rm "$local_dir/Programs"
mkdir "$tmp/web"
echo '<!doctype html>' >"$tmp/web/index.html"
LUMETRA_WEB_DIR=$(winpath "$tmp/web") start noicon
answer y
answer Return
finish "$pid" "the installation without an icon"
expect_box noicon 00000010 'No se encuentra el icono de Kovesta.'
[ -z "$(ls -A "$local_dir")" ] || die "a failed installation left: $(find "$local_dir")"
echo "wine-install: a folder that cannot be made and a missing icon each give their message and leave nothing"

# 2. Yes, with a PowerShell that fails. The program starts from a download folder that also
# holds a powershell.exe, its working folder: that one must not be the one run.
export LUMETRA_FAKE_POWERSHELL_STATUS=1
downloads="$tmp/Descargas"
mkdir "$downloads"
cp "$exe" "$downloads/Lumetra.exe"
cp "$powershell" "$downloads/powershell.exe"
cd "$downloads"
program="$downloads/Lumetra.exe"
start install
program=""
cd "$top"
answer y
answer Return
finish "$pid" "the installation"
expect_box install 00000010 'El programa se ha copiado, pero Windows no ha podido crear los accesos directos. Puedes abrirlo desde:\n'
cmp -s "$exe" "$install_dir/Lumetra.exe" || die "the installed Lumetra.exe is not a copy of the executable"
cmp -s "$top/web/kovesta.ico" "$install_dir/Kovesta.ico" || die "Kovesta.ico is not the web tree's kovesta.ico"
[ "$(ls -A "$install_dir" | sort | tr '\n' ' ')" = "Kovesta.ico Lumetra.exe " ] ||
  die "the install folder holds more: $(ls -A "$install_dir")"
mapfile -t args < <(sed -n '1,/^$/p' "$tmp/powershell.log")
[ "${args[0],,}" = 'c:\windows\system32\windowspowershell\v1.0\powershell.exe' ] ||
  die "the program ran ${args[0]}, not the system's powershell.exe"
args=("${args[@]:1}")
[ "${args[0]} ${args[1]} ${args[2]}" = "-NoProfile -NonInteractive -EncodedCommand" ] && [ -z "${args[4]:-}" ] ||
  die "powershell.exe got: ${args[*]}"
printf '%s' "${args[3]}" | base64 -d | iconv -f UTF-16LE -t UTF-8 >"$tmp/install.ps1" ||
  die "the encoded command is not Base64 of UTF-16LE"
win_install=$(winpath "$install_dir")
quoted=${win_install//\'/\'\'}
grep -qxF "\$exe = '$quoted\\Lumetra.exe'" "$tmp/install.ps1" || die "the script's exe line is not the quoted path: $(head -n 3 "$tmp/install.ps1")"
grep -qxF "\$icon = '$quoted\\Kovesta.ico'" "$tmp/install.ps1" || die "the script's icon line is not the quoted path"
echo "wine-install: Yes copied Lumetra.exe and Kovesta.ico, the failing script was reported, its values quoted"
# The copy started by the installer recognised itself (asking would have blocked it) and serves.
for _ in $(seq 1 600); do [ -f "$data_dir/runtime.json" ] && break; sleep 0.1; done
[ -f "$data_dir/runtime.json" ] || die "the installed copy did not start serving on $data_dir"
echo "wine-install: the installed copy started and serves without asking"

# 3. Installing again while the installed copy runs: its file cannot be replaced.
: >"$tmp/powershell.log"
start again
answer y
answer Return
finish "$pid" "the second installation"
expect_box again 00000010 'Cierra la aplicaci\00f3n si estaba abierta y vuelve a ejecutar el instalador.\n\n'
[ "$(boxes again | wc -l)" = 2 ] || die "the second installation showed: $(boxes again)"
[ ! -s "$tmp/powershell.log" ] || die "the second installation went on to the script"
echo "wine-install: a running installed copy makes the copy step fail with its message, and nothing follows"

# 4. Removal: No starts nothing; Yes starts the removal script, encoded, and ends.
: >"$tmp/powershell.log"
export LUMETRA_FAKE_POWERSHELL_STATUS=0
start keep --uninstall
answer n
finish "$pid" "the refused removal"
expect_box keep 00000024 '\00bfDesinstalar Lumetra?\n\nEl progreso y tus notas se conservar\00e1n en:\n'
[ ! -s "$tmp/powershell.log" ] || die "a refused removal started PowerShell"
start remove --uninstall --data-dir=Z:/elsewhere
answer y
finish "$pid" "the removal"
# The default data directory, not the one given.
expect_box remove 00000024 "conservar\\00e1n en:\\n${traced_tmp}\\\\O'Brien N\\00fa\\00f1ez\\\\AppData\\\\Local\\\\Lumetra\\\\Datos\\n\\nCierra antes todas las ventanas de estudio."
for _ in $(seq 1 100); do [ -s "$tmp/powershell.log" ] && break; sleep 0.1; done
mapfile -t args < <(sed -n '2,/^$/p' "$tmp/powershell.log")
[ "${args[2]:-}" = "-EncodedCommand" ] || die "the removal did not start PowerShell: ${args[*]}"
printf '%s' "${args[3]}" | base64 -d | iconv -f UTF-16LE -t UTF-8 >"$tmp/remove.ps1"
grep -qxF "\$dir = '$quoted'" "$tmp/remove.ps1" || die "the removal script's folder is not the quoted path"
[ -d "$data_dir" ] || die "the data directory went"
echo "wine-install: --uninstall asks, and Yes hands the quoted install folder to the removal script"
echo "wine-install: all checks passed"
