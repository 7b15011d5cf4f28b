# Shared by tools/test, tools/run and tools/bench: the build, a private
# virtual display and private Wine prefixes, each stopped by its process id.
# Source it; it sets ROOT and BUILD, and vantrel_build sets TEST_BUILD.
#
# The product is one 32-bit executable, and the tests run it and the
# programs they start as 32-bit Windows code wherever the machine can. Some
# machines' kernels run no 32-bit code at all (Wine's 32-bit loader fails
# with "Exec format error", and an emulator takes a minute per process).
# There the same sources are also built for 64-bit Windows into
# build/x64, the tests, the demo and the benchmarks run that build under
# Wine's 64-bit loader, and the 32-bit product is still built and its
# import table checked. VANTREL_TEST_BITS=32 or 64 chooses by hand.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VANTREL_BUILD:-$ROOT/build}
TEST_BUILD=$BUILD
export WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

VANTREL_DISPLAY_PIDS=()   # Xvfb and openbox of each display, in start order
VANTREL_WINESERVER_PIDS=()
VANTREL_PREFIXES=()

# Installs what is missing, picks the bitness the tests run in and builds.
# Arguments name targets of the tree that runs (default: all of it).
vantrel_build() {
    "$ROOT/tools/setup"
    vantrel_pick_bits
    local targets=()
    local t
    for t in "$@"; do targets+=(--target "$t"); done
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null
    if [ "$VANTREL_TEST_BITS" = 32 ]; then
        cmake --build "$BUILD" -j"$(nproc)" "${targets[@]}" -- --no-print-directory
        return
    fi
    cmake --build "$BUILD" -j"$(nproc)" --target vantrel -- --no-print-directory
    cmake -S "$ROOT" -B "$TEST_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" \
        -DVANTREL_PRODUCT="$BUILD/vantrel.exe" >/dev/null
    cmake --build "$TEST_BUILD" -j"$(nproc)" "${targets[@]}" -- --no-print-directory
}

# Sets VANTREL_TEST_BITS (32 where Wine's 32-bit loader runs, else 64) and,
# for 64, TEST_BUILD and a folder early on PATH whose wine starts Wine's
# 64-bit loader, so that wineboot, regedit and the tests' own starts of
# Wine take it too.
vantrel_pick_bits() {
    if [ -z "${VANTREL_TEST_BITS:-}" ]; then
        if /usr/lib/wine/wine --version >/dev/null 2>&1; then
            VANTREL_TEST_BITS=32
        else
            VANTREL_TEST_BITS=64
            echo "note: this machine runs no 32-bit code; the tests run the 64-bit build of the same sources" >&2
        fi
    fi
    export VANTREL_TEST_BITS
    [ "$VANTREL_TEST_BITS" = 32 ] && return
    TEST_BUILD=$BUILD/x64
    local bin=$BUILD/wine64-bin name
    mkdir -p "$bin"
    for name in wine wine-stable; do
        printf '#!/bin/sh\nexec /usr/lib/wine/wine64 "$@"\n' >"$bin/$name"
        chmod +x "$bin/$name"
    done
    case ":$PATH:" in *":$bin:"*) ;; *) export PATH="$bin:$PATH" ;; esac
    export WINELOADER=/usr/lib/wine/wine64 WINEARCH=win64
}

# Starts Xvfb on the first free display number from 90 (room for 512 clients:
# every Wine process is one, and the benchmark starts hundreds), exports DISPLAY and
# starts openbox on it: without a window manager windows have no frames and
# Wine waits about 2 s for every window that closes. May be called more than
# once: each display, with its own window manager, keeps its own focus.
vantrel_start_display() {
    local n=90 try i
    for try in 1 2 3 4 5; do
        while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -maxclients 512 >/dev/null 2>&1 &
        local xvfb=$!
        for i in $(seq 1 100); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            kill -0 "$xvfb" 2>/dev/null || break
            sleep 0.1
        done
        if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null; then
            VANTREL_DISPLAY_PIDS+=("$xvfb")
            export DISPLAY=":$n"
            vantrel_start_wm
            return
        fi
        # Another run took the number between our look and Xvfb's start.
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
        n=$((n + 1))
    done
    echo "Xvfb did not start" >&2
    return 1
}

# Starts openbox on DISPLAY and waits until it manages the screen; tries
# three times, as a window manager now and then gives up while the server
# it has just met is still settling.
vantrel_start_wm() {
    local log try wm i
    log=$(mktemp)
    for try in 1 2 3; do
        openbox --sm-disable >"$log" 2>&1 </dev/null &
        wm=$!
        for i in $(seq 1 100); do
            if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
                VANTREL_DISPLAY_PIDS+=("$wm")
                rm -f "$log"
                return 0
            fi
            kill -0 "$wm" 2>/dev/null || break
            sleep 0.1
        done
        kill "$wm" 2>/dev/null || true
        wait "$wm" 2>/dev/null || true
    done
    echo "openbox did not start on $DISPLAY:" >&2
    tail -5 "$log" >&2
    rm -f "$log"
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
    local prefix=$1 reg="$TEST_BUILD/win98.reg" exe
    {
        printf 'REGEDIT4\r\n\r\n'
        # The product and the programs that test or measure it; not the
        # target helpers, one of which is named like Wine's own explorer.exe.
        local dir
        for dir in "$TEST_BUILD" "$TEST_BUILD/tests" "$TEST_BUILD/bench"; do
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
    # Window managers before their displays: the newest first.
    local i
    for ((i = ${#VANTREL_DISPLAY_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${VANTREL_DISPLAY_PIDS[$i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    VANTREL_PREFIXES=() VANTREL_WINESERVER_PIDS=() VANTREL_DISPLAY_PIDS=()
}
