# Shared by tools/test, tools/run and tools/bench: the build, a private
# virtual display and private Wine prefixes, each stopped by its process id.
# Source it; it sets ROOT and BUILD.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VANTREL_BUILD:-$ROOT/build}
export WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

VANTREL_XVFB_PID=""
VANTREL_WINESERVER_PIDS=()
VANTREL_PREFIXES=()

vantrel_build() {
    "$ROOT/tools/setup"
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null
    cmake --build "$BUILD" -j"$(nproc)" -- --no-print-directory
}

# Starts Xvfb on the first free display number from 90 and exports DISPLAY.
vantrel_start_display() {
    local n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    VANTREL_XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && return 0
        kill -0 "$VANTREL_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "Xvfb did not start on :$n" >&2
    return 1
}

# Creates the prefix once, with the given Windows family, and starts its
# wineserver in the foreground of a background job so its pid is known.
#   vantrel_prefix DIR nt|9x
vantrel_prefix() {
    local prefix=$1 family=$2
    export WINEPREFIX=$prefix
    if [ ! -f "$prefix/.vantrel-ready" ]; then
        rm -rf "$prefix"
        wineboot -i >/dev/null 2>&1 || true
        wineserver -w
        # A crashing test program must not wait for a debugger dialog.
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
        wineserver -w
        touch "$prefix/.vantrel-ready"
    fi
    wineserver -f -p >/dev/null 2>&1 &
    VANTREL_WINESERVER_PIDS+=($!)
    VANTREL_PREFIXES+=("$prefix")
    if [ "$family" = 9x ]; then vantrel_family_9x "$prefix"; fi
    # Start Wine's own background processes now, detached from any test's
    # output: started by the first test, they would inherit its pipes and
    # ctest would wait for them forever.
    wineboot >/dev/null 2>&1 </dev/null || true
    unset WINEPREFIX
}

# Makes the product and the test programs report Windows 98 in this prefix
# (Wine's per-application version setting).
vantrel_family_9x() {
    local prefix=$1 reg="$BUILD/win98.reg" exe
    {
        printf 'REGEDIT4\r\n\r\n'
        # The product and the programs that test or measure it; not the
        # target helpers, one of which is named like Wine's own explorer.exe.
        local dir
        for dir in "$BUILD" "$BUILD/tests" "$BUILD/bench"; do
            if [ -d "$dir" ]; then find "$dir" -maxdepth 1 -name "*.exe" -printf "%f\n"; fi
        done | sort -u | while read -r exe; do
            printf '[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s]\r\n"Version"="win98"\r\n\r\n' "$exe"
        done
    } >"$reg"
    WINEPREFIX=$prefix wine regedit /S "$(winepath_of "$reg")" >/dev/null 2>&1
}

winepath_of() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }

# Ends every process of our prefixes, their wineservers and the display.
vantrel_stop() {
    local prefix pid
    for prefix in "${VANTREL_PREFIXES[@]}"; do
        WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    done
    for pid in "${VANTREL_WINESERVER_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ -n "$VANTREL_XVFB_PID" ]; then
        kill "$VANTREL_XVFB_PID" 2>/dev/null || true
        wait "$VANTREL_XVFB_PID" 2>/dev/null || true
    fi
    VANTREL_PREFIXES=() VANTREL_WINESERVER_PIDS=() VANTREL_XVFB_PID=""
}
