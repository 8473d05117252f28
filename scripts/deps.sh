# Sourced by the build scripts: installs the Debian packages they need.
# As root the missing packages are installed; otherwise the one apt-get line
# to run is printed and the script stops.
need_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]} ..." >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" </dev/null
}

# What every build of the programs and tests needs; libqt6svg6 draws the
# windows' icons.
BUILD_PACKAGES=(cmake make g++ qt6-base-dev qt6-serialport-dev libqt6svg6 libarchive-dev zlib1g-dev nettle-dev
                fonts-dejavu-core fonts-liberation2)

# What the checks of the installed tree and of the Debian package use: the
# freedesktop validators, the MIME database and its reader, GIO's lookup of
# default applications, man, what `cpack -G DEB` needs to compute the
# package's dependencies, and lintian; git for the conflict-marker check.
INSTALL_CHECK_PACKAGES=(desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl
                        libglib2.0-bin man-db dpkg-dev file lintian git)

jobs() {
    nproc 2>/dev/null || echo 2
}
