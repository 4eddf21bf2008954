# Shared by ./run, ./test and the helper scripts: install what is missing,
# then configure and build. Source it; do not run it.

TX8_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TX8_BUILD="${TX8_BUILD:-$TX8_ROOT/build}"

# Debian packages the build and the tests need.
TX8_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev)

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
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build [CMAKE_OPTION...]: configures (once) and builds everything.
build() {
    cmake -S "$TX8_ROOT" -B "$TX8_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$TX8_BUILD" -j 2
}
