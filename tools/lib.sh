# Shared by tools/test, tools/run, tools/screenshots and tools/bench: the
# build, a private virtual display and private Wine prefixes, each stopped
# by its process id. Source it; it sets ROOT and BUILD, and vantrel_build
# sets TEST_BUILD.
#
# The product is one 32-bit executable, and the tests run it and the
# programs they start as 32-bit Windows code. Where the kernel runs no
# 32-bit code at all (Wine's 32-bit loader fails with "Exec format error"),
# Wine's 32-bit processes run under qemu-user emulation, set up for the run
# alone inside a private user and mount namespace (vantrel_enter); Wine's
# server and its 64-bit programs stay native. VANTREL_TEST_BITS=64 runs a
# 64-bit build of the same sources (build/x64) instead; the benchmarks
# always measure the build the machine runs natively.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VANTREL_BUILD:-$ROOT/build}
TEST_BUILD=$BUILD
export WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

VANTREL_DISPLAY_PIDS=()   # Xvfb and openbox of each display, in start order
VANTREL_WINESERVER_PIDS=()
VANTREL_PREFIXES=()

# Installs what is missing and picks how Windows code runs here. Where
# 32-bit code needs the emulator, runs the calling script again, with its
# arguments, inside a private user and mount namespace that has it; the
# machine outside is left as it was. Call it first:
#   vantrel_enter "$0" "$@"
vantrel_enter() {
    [ -n "${VANTREL_NAMESPACE:-}" ] || "$ROOT/tools/setup"
    vantrel_pick_bits
    if [ "$VANTREL_EMULATED" = 1 ] && [ -z "${VANTREL_NAMESPACE:-}" ]; then
        export VANTREL_NAMESPACE=1
        exec unshare --user --map-root-user --mount -- "$@"
    fi
    if [ "$VANTREL_EMULATED" = 1 ]; then vantrel_emulation; fi
}

# Says in one line which build the Windows code comes from and how it runs.
vantrel_say_how() {
    if [ "$VANTREL_TEST_BITS" = 64 ]; then
        echo "running the 64-bit build of the same sources ($TEST_BUILD), natively (VANTREL_TEST_BITS=64)"
    elif [ "$VANTREL_EMULATED" = 1 ]; then
        echo "running the 32-bit $BUILD/vantrel.exe under qemu-user emulation: this kernel runs no 32-bit code"
    else
        echo "running the 32-bit $BUILD/vantrel.exe natively"
    fi
}

# The bitness of the Windows code this machine runs natively: 32 where
# Wine's 32-bit loader runs, else 64.
vantrel_native_bits() {
    if /usr/lib/wine/wine --version >/dev/null 2>&1; then echo 32; else echo 64; fi
}

# Sets VANTREL_TEST_BITS (32 unless chosen) and VANTREL_EMULATED (1 where the
# 32-bit code needs the emulator); exits with one line naming what is
# missing where it cannot run. For 64, sets TEST_BUILD and puts a folder
# early on PATH whose wine starts Wine's 64-bit loader, so that wineboot,
# regedit and the tests' own starts of Wine take it too.
vantrel_pick_bits() {
    : "${VANTREL_TEST_BITS:=32}"
    export VANTREL_TEST_BITS
    if [ -z "${VANTREL_EMULATED:-}" ]; then
        VANTREL_EMULATED=0
        if [ "$VANTREL_TEST_BITS" = 32 ] && [ "$(vantrel_native_bits)" = 64 ]; then
            VANTREL_EMULATED=1
            vantrel_check_emulation
        fi
        export VANTREL_EMULATED
    fi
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

# What running 32-bit code under emulation needs: the emulator, user
# namespaces, and a kernel that gives each one its own binfmt_misc (6.7).
vantrel_check_emulation() {
    local missing=() major minor
    command -v qemu-i386-static >/dev/null || missing+=("qemu-i386-static (Debian qemu-user-static)")
    IFS=. read -r major minor _ <<<"$(uname -r)"
    if [ "$major" -lt 6 ] || { [ "$major" -eq 6 ] && [ "${minor%%[!0-9]*}" -lt 7 ]; }; then
        missing+=("Linux 6.7 or later for a private binfmt_misc (this is $(uname -r))")
    fi
    unshare --user --map-root-user --mount true 2>/dev/null || missing+=("user namespaces (unshare --user)")
    [ ${#missing[@]} -eq 0 ] && return
    local list
    list=$(printf '%s, ' "${missing[@]}")
    echo "$(basename "$0"): this kernel runs no 32-bit code and emulating it needs ${list%, }; VANTREL_TEST_BITS=64 runs the 64-bit build instead" >&2
    exit 1
}

# Inside the namespace: a binfmt_misc of its own that hands every i386 ELF
# program to the static qemu (flag F: the emulator is opened now, so it
# serves every process started later), and the preloaded library that makes
# qemu's mmap answer MAP_FIXED_NOREPLACE as the kernel does.
vantrel_emulation() {
    local dir=$BUILD/emulation src=$ROOT/tools/emulation/noreplace.c
    local lib32=$dir/lib/i386-linux-gnu/libnoreplace.so lib64=$dir/lib/x86_64-linux-gnu/libnoreplace.so
    if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc ||
            { echo "$(basename "$0"): cannot mount a private binfmt_misc; VANTREL_TEST_BITS=64 runs the 64-bit build instead" >&2; exit 1; }
    fi
    [ -e /proc/sys/fs/binfmt_misc/vantrel-i386 ] ||
        printf '%s' ':vantrel-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
            >/proc/sys/fs/binfmt_misc/register
    if [ ! -f "$lib32" ] || [ "$src" -nt "$lib32" ]; then
        mkdir -p "$(dirname "$lib32")" "$(dirname "$lib64")"
        gcc -m32 -shared -nostdlib -fPIC -ffreestanding -fno-stack-protector -O2 -Wall -o "$lib32" "$src"
        echo 'static int unused;' | gcc -x c -shared -nostdlib -O2 -o "$lib64" -
    fi
    # The dynamic linker puts each process's own library folder for $LIB.
    export LD_PRELOAD="$dir/\$LIB/libnoreplace.so"
}

# Builds the tree the Windows code runs from (TEST_BUILD): the 32-bit one
# in build/, or for 64 the 64-bit one in build/x64 beside the 32-bit product
# (whose import table the tests check). Arguments name targets (default:
# all of it). Call vantrel_enter first.
vantrel_build() {
    local targets=()
    local t
    for t in "$@"; do targets+=(--target "$t"); done
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >/dev/null
    if [ "$VANTREL_TEST_BITS" = 32 ]; then
        cmake --build "$BUILD" -j"$(nproc)" "${targets[@]}" -- --no-print-directory
        return
    fi
    cmake --build "$BUILD" -j"$(nproc)" --target vantrel -- --no-print-directory
    vantrel_build_x64 "$@"
}

# Builds the 64-bit tree, build/x64: the tests' tree for 64, and the
# benchmarks' where the machine runs no 32-bit code.
vantrel_build_x64() {
    local targets=()
    local t
    for t in "$@"; do targets+=(--target "$t"); done
    cmake -S "$ROOT" -B "$BUILD/x64" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" \
        -DVANTREL_PRODUCT="$BUILD/vantrel.exe" >/dev/null
    cmake --build "$BUILD/x64" -j"$(nproc)" "${targets[@]}" -- --no-print-directory
}

# Starts Xvfb on the first free display number from 90 (room for 512 clients:
# every Wine process is one, and the benchmark starts hundreds), exports DISPLAY and
# starts openbox on it: without a window manager windows have no frames and
# Wine waits about 2 s for every window that closes. May be called more than
# once: each display, with its own window manager, keeps its own focus. The
# screen is 1024x768 unless a size is given (WIDTHxHEIGHTxDEPTH).
vantrel_start_display() {
    local screen=${1:-1024x768x24}
    local n=90 try i
    for try in 1 2 3 4 5; do
        while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
        Xvfb ":$n" -screen 0 "$screen" -nolisten tcp -maxclients 512 >/dev/null 2>&1 &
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
        # One WoW64 prefix, made by the 64-bit loader: the 32-bit one would
        # only hand over to it, through the emulator where there is one.
        WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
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
    WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64 wineboot >/dev/null 2>&1 </dev/null || true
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
