# Shared by ./run, ./test and the helper scripts: install what is missing,
# then configure and build. Source it; do not run it.

TX8_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TX8_BUILD="${TX8_BUILD:-$TX8_ROOT/build}"

# Debian packages the build and the tests need.
TX8_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev)
# Serial ports on the network (RFC 2217 and raw TCP): the library ser2net is
# built on.
TX8_PACKAGES+=(libgensio-dev)
# The Tahoma the windows are laid out in (Wine's free one, same metrics).
TX8_PACKAGES+=(fonts-wine)
# What only ./test needs: the tests that drive the real program on a
# headless X server.
TX8_TEST_PACKAGES=(python3 xvfb openbox xdotool imagemagick x11-utils
                    socat  # socat: a pseudo-terminal bridge, as users connect network devices
                    ser2net) # a real serial port server in front of the simulator

# ensure_packages PKG...: installs the packages that are not installed yet.
ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Please install as root: apt-get install ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    # The tests run ser2net themselves; the package's own service would offer
    # the machine's serial ports (its sample configuration) on localhost.
    if [[ " ${missing[*]} " == *" ser2net "* ]] && command -v systemctl >/dev/null; then
        "${sudo[@]}" systemctl disable --now ser2net >/dev/null 2>&1 || true
    fi
}

# build [CMAKE_OPTION...]: configures (once) and builds everything.
build() {
    cmake -S "$TX8_ROOT" -B "$TX8_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$TX8_BUILD" -j 2
}

# build_targets TARGET...: configures (once) and builds only these targets,
# for the scripts that start a program or two and need no tests.
build_targets() {
    cmake -S "$TX8_ROOT" -B "$TX8_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$TX8_BUILD" -j 2 --target "$@"
}

# prepare_user_run: sets AS_USER (a command prefix) and BIN (a folder with
# tx8sim and tx8Test). Run as root, the programs go to the unprivileged user
# "tx8" with a private runtime directory of its own; otherwise they run as
# they are, from the build tree.
prepare_user_run() {
    AS_USER=()
    BIN="$(mktemp -d /tmp/tx8run.XXXXXX)"
    cp "$TX8_BUILD/tools/sim/tx8sim" "$BIN/"
    [ -x "$TX8_BUILD/window/tx8Test" ] && cp "$TX8_BUILD/window/tx8Test" "$BIN/"
    [ "$(id -u)" -eq 0 ] || return 0
    id tx8 >/dev/null 2>&1 || useradd --system --create-home --shell /usr/sbin/nologin tx8
    chmod 755 "$BIN" && chown -R tx8: "$BIN"
    local runtime="/tmp/tx8-runtime-$(id -u tx8)"
    install -d -m 700 -o tx8 -g tx8 "$runtime"
    if [ -n "${DISPLAY:-}" ] && command -v xhost >/dev/null; then
        xhost +SI:localuser:tx8 >/dev/null 2>&1 || true
    fi
    # setpriv runs the program in place (no session process stays between, as
    # with runuser), so that its process id is the program's and a stop is quiet.
    local home
    home="$(getent passwd tx8 | cut -d: -f6)"
    AS_USER=(setpriv --reuid=tx8 --regid=tx8 --init-groups --
             env HOME="$home" USER=tx8 LOGNAME=tx8 XDG_RUNTIME_DIR="$runtime" ${DISPLAY:+DISPLAY="$DISPLAY"})
}
