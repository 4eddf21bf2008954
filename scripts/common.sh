# Shared by ./run, ./test and the helper scripts: install what is missing,
# then configure and build. Source it; do not run it.

TX8_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TX8_BUILD="${TX8_BUILD:-$TX8_ROOT/build}"

# Debian packages the build and the tests need.
TX8_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev)
# The caption bar asks the X server where the pointer's button stands.
TX8_PACKAGES+=(libxcb1-dev)
# The window's English catalogue: lrelease builds it, lupdate checks it.
TX8_PACKAGES+=(qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools)
# Serial ports on the network (RFC 2217 and raw TCP): the library ser2net is
# built on.
TX8_PACKAGES+=(libgensio-dev)
# Ports behind TLS: fingerprints and hash links of trusted certificates
# (OpenSSL's libcrypto), and the keys made with gtlssh-keygen.
TX8_PACKAGES+=(libssl-dev gensio-bin)
# Ports on the network found when asked: the client library of the system's
# mDNS service (avahi).
TX8_PACKAGES+=(libavahi-client-dev)
# The Tahoma the windows are laid out in (Wine's free one, same metrics).
TX8_PACKAGES+=(fonts-wine)
# Qt's own texts (a field's context menu) in the Russian window.
TX8_PACKAGES+=(qt6-translations-l10n)
# What only ./test needs: the tests that drive the real program on a
# headless X server.
TX8_TEST_PACKAGES=(python3 xvfb openbox xdotool imagemagick x11-utils
                    socat  # socat: a pseudo-terminal bridge, as users connect network devices
                    ser2net  # a real serial port server in front of the simulator
                    bash-completion) # tx8ctl's completion is tried in a real bash
# The tests of what a screen reader finds: a private D-Bus session with the
# accessibility bus, read with pyatspi, and the Orca screen reader itself.
TX8_TEST_PACKAGES+=(dbus at-spi2-core python3-pyatspi orca)
# pyserial's RFC 2217 server: a server users run besides ser2net.
TX8_TEST_PACKAGES+=(python3-serial)
# The discovery tests: an mDNS service and records published by hand, in a
# network namespace of their own (iproute2 sets up its loopback).
TX8_TEST_PACKAGES+=(avahi-daemon avahi-utils iproute2)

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
    # Likewise avahi-daemon: the tests run their own inside a network
    # namespace; the package's service would announce this machine on its
    # real network. Only when installed here for the tests: one the user
    # already had stays as it was.
    if [[ " ${missing[*]} " == *" avahi-daemon "* ]] && command -v systemctl >/dev/null; then
        "${sudo[@]}" systemctl disable --now avahi-daemon.socket avahi-daemon.service >/dev/null 2>&1 || true
    fi
}

# How many compilers a build runs at once: one a core, at most eight, so
# that a two-core machine builds as before and a larger one is not held to
# its pace (each compiler takes up to a gigabyte for the tests' sources).
# TX8_JOBS overrides it.
if [ -z "${TX8_JOBS:-}" ]; then
    TX8_JOBS="$(nproc 2>/dev/null || echo 2)"
    [ "$TX8_JOBS" -le 8 ] || TX8_JOBS=8
fi

# How ./run and ./test configure the build folder they share: the same
# settings, so that neither recompiles everything after the other.
TX8_CONFIGURE=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTX8_WERROR=ON)

# as_clone_owner COMMAND...: runs COMMAND as the user who owns the clone.
# Run as root (sudo ./run, sudo ./test), a build would otherwise leave the
# build folder root's, and the user's own next build could not write to it.
as_clone_owner() {
    local uid gid entry home=/ groups=(--clear-groups)
    uid="$(stat -c %u "$TX8_ROOT")"
    gid="$(stat -c %g "$TX8_ROOT")"
    if [ "$(id -u)" -ne 0 ] || [ "$uid" -eq 0 ]; then
        "$@"
        return
    fi
    if entry="$(getent passwd "$uid")"; then
        groups=(--init-groups)
        home="$(cut -d: -f6 <<<"$entry")"
    fi
    setpriv --reuid="$uid" --regid="$gid" "${groups[@]}" -- env HOME="$home" "$@"
}

# give_back DIR: a folder of the clone that an earlier run as root left
# root's goes back to the clone's owner. Nothing outside the clone is touched.
give_back() {
    local dir=$1 uid gid
    [ "$(id -u)" -eq 0 ] && [ -d "$dir" ] || return 0
    case "$(cd "$dir" && pwd -P)/" in "$(cd "$TX8_ROOT" && pwd -P)"/?*) ;; *) return 0 ;; esac
    uid="$(stat -c %u "$TX8_ROOT")"
    gid="$(stat -c %g "$TX8_ROOT")"
    [ "$uid" -ne 0 ] || return 0
    find "$dir" ! -uid "$uid" -exec chown -h "$uid:$gid" {} +
}

# configure DIR [CMAKE_OPTION...]: configures DIR as the clone's owner.
configure() {
    local dir=$1
    shift
    give_back "$dir"
    as_clone_owner cmake -S "$TX8_ROOT" -B "$dir" "$@" >/dev/null
}

# build [CMAKE_OPTION...]: configures and builds everything.
build() {
    configure "$TX8_BUILD" "${TX8_CONFIGURE[@]}" "$@"
    as_clone_owner cmake --build "$TX8_BUILD" -j "$TX8_JOBS"
}

# build_targets TARGET...: configures once (a build folder configured
# before keeps its own settings) and builds only these targets, for the
# scripts that start a program or two and need no tests.
build_targets() {
    if [ -f "$TX8_BUILD/CMakeCache.txt" ]; then
        give_back "$TX8_BUILD"
    else
        configure "$TX8_BUILD" "${TX8_CONFIGURE[@]}"
    fi
    as_clone_owner cmake --build "$TX8_BUILD" -j "$TX8_JOBS" --target "$@"
}

# run_user_for UID SUDO_USER: the user the programs of a run go to. Reached
# through sudo, the one who called it; otherwise whoever runs the script.
run_user_for() {
    local uid=$1 sudo_user=$2
    if [ "$uid" -eq 0 ] && [ -n "$sudo_user" ] && [ "$sudo_user" != root ] &&
        getent passwd "$sudo_user" >/dev/null; then
        echo "$sudo_user"
    else
        getent passwd "$uid" | cut -d: -f1
    fi
}

# prepare_user_run: sets, for starting the programs of the build,
#   RUN_USER  the user they run as (run_user_for),
#   AS_USER   a command prefix that runs a program as that user, with its
#             home, its runtime directory and the display,
#   RUNTIME   that runtime directory, where the virtual ports appear,
#   BIN       a folder with copies of tx8sim, tx8Test and tx8ctl (those built),
#   SCRATCH   this run's own folder, which holds BIN and, if the user has no
#             runtime directory, RUNTIME.
# end_user_run removes SCRATCH. Nothing else is made: no user, no grant on
# the display; a run as root without sudo stays root's, with a note.
prepare_user_run() {
    RUN_USER="$(run_user_for "$(id -u)" "${SUDO_USER:-}")"
    SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/tx8run.XXXXXX")"
    BIN="$SCRATCH/bin"
    mkdir "$BIN"
    local program
    for program in tools/sim/tx8sim window/tx8Test ctl/tx8ctl; do
        [ -x "$TX8_BUILD/$program" ] && cp "$TX8_BUILD/$program" "$BIN/"
    done
    local uid home
    uid="$(id -u "$RUN_USER")"
    home="$(getent passwd "$RUN_USER" | cut -d: -f6)"
    RUNTIME="/run/user/$uid"
    if [ "$RUN_USER" = "$(id -un)" ]; then
        RUNTIME="${XDG_RUNTIME_DIR:-$RUNTIME}"
        [ "$uid" -ne 0 ] ||
            echo "Note: tx8Test runs as root here; a desktop program is better run as a normal user (sudo ./run from that user's session runs it as that user)." >&2
    fi
    if [ ! -d "$RUNTIME" ] || [ "$(stat -c %u "$RUNTIME")" != "$uid" ]; then
        RUNTIME="$SCRATCH/runtime"
        install -d -m 700 -o "$uid" "$RUNTIME"
    fi
    # Without a session bus to name, the D-Bus library would start one for
    # the display that outlives the run; the user's own bus, where the
    # system keeps one, or none.
    local bus="${DBUS_SESSION_BUS_ADDRESS:-unix:path=$RUNTIME/bus}"
    if [ "$RUN_USER" = "$(id -un)" ]; then
        AS_USER=(env XDG_RUNTIME_DIR="$RUNTIME" DBUS_SESSION_BUS_ADDRESS="$bus")
        return 0
    fi
    # The programs go to the user who called sudo: its own home, runtime
    # directory and X authority, so that the display lets it in as it would
    # without sudo.
    chmod 711 "$SCRATCH"
    chmod 755 "$BIN"
    local xauthority="${XAUTHORITY:-$home/.Xauthority}"
    AS_USER=(setpriv --reuid="$uid" --regid="$(id -g "$RUN_USER")" --init-groups --
             env HOME="$home" USER="$RUN_USER" LOGNAME="$RUN_USER" XDG_RUNTIME_DIR="$RUNTIME"
             DBUS_SESSION_BUS_ADDRESS="unix:path=$RUNTIME/bus"
             ${DISPLAY:+DISPLAY="$DISPLAY"} XAUTHORITY="$xauthority")
}

# end_user_run: removes what prepare_user_run made.
end_user_run() {
    [ -z "${SCRATCH:-}" ] || rm -rf "$SCRATCH"
}
