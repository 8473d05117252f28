#!/usr/bin/env bash
# Checks of the installed tree and of the Debian package, one per call:
#
#   install_checks.sh CHECK BUILD_DIR PROJECT_VERSION
#
# CHECK is files, desktop, metainfo, man, mime, package, lintian or
# default_app. Each check installs the build into a temporary DESTDIR (or
# packs it with cpack) and looks at the result with the freedesktop and
# Debian tools. A tool that is missing skips
# the check (exit 77) with the Debian package to install; scripts/test.sh
# installs them all, so a full run never skips.
set -euo pipefail

check=$1
build_dir=$(cd "$2" && pwd)
version=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

readonly mime_type=application/x-vectrex-rom
readonly app_ids=(io.github.vectrexcarttools.romfix io.github.vectrexcarttools.cartsend)

work=$(mktemp -d "${TMPDIR:-/tmp}/install-check.XXXXXX")

# Both cmake --install and cpack write the list of installed files into the
# build folder, where it would replace the one of the user's own install, the
# list an uninstall goes by. It is put back as it was.
manifest="$build_dir/install_manifest.txt"
if [ -e "$manifest" ]; then cp -p "$manifest" "$work/manifest.saved"; fi
restore_manifest() {
    if [ -e "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$work"
}
trap restore_manifest EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

skip_without() {  # skip_without COMMAND DEBIAN_PACKAGE
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "SKIP: '$1' is not installed (Debian package $2); run scripts/test.sh or: apt-get install $2"
        exit 77
    fi
}

# Every file the install puts in place, below the prefix.
expected_files() {
    cat <<'LIST'
bin/cartsend
bin/cartsend-cli
bin/romfix
bin/romfix-cli
share/applications/io.github.vectrexcarttools.cartsend.desktop
share/applications/io.github.vectrexcarttools.romfix.desktop
share/icons/hicolor/scalable/apps/io.github.vectrexcarttools.cartsend.svg
share/icons/hicolor/scalable/apps/io.github.vectrexcarttools.romfix.svg
share/doc/vectrex-cart-tools/changelog.gz
share/doc/vectrex-cart-tools/copyright
share/man/man1/cartsend-cli.1.gz
share/man/man1/cartsend.1.gz
share/man/man1/romfix-cli.1.gz
share/man/man1/romfix.1.gz
share/metainfo/io.github.vectrexcarttools.cartsend.metainfo.xml
share/metainfo/io.github.vectrexcarttools.romfix.metainfo.xml
share/mime/packages/io.github.vectrexcarttools.xml
LIST
}

# What the package holds beside them: its default for cartridge images and
# what lintian is told to pass over.
package_only_files() {
    cat <<'LIST'
share/applications/mimeapps.list
share/lintian/overrides/vectrex-cart-tools
LIST
}

# Installs the build into $work/root with the prefix /usr; sets $prefix.
install_tree() {
    DESTDIR="$work/root" cmake --install "$build_dir" --prefix /usr >"$work/install.log" 2>&1 || {
        cat "$work/install.log" >&2
        echo "FAIL: cmake --install failed" >&2
        exit 1
    }
    prefix="$work/root/usr"
}

desktop_key() {  # desktop_key FILE KEY
    sed -n "s/^$2=//p" "$1" | head -n 1
}

check_files() {
    install_tree
    (cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$work/actual"
    expected_files | LC_ALL=C sort >"$work/expected"
    if ! diff -u "$work/expected" "$work/actual" >"$work/diff"; then
        fail "installed files differ from the expected list (- expected, + installed):"
        cat "$work/diff" >&2
    fi
    if [ -n "$(cd "$work/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)" ]; then
        fail "files installed outside the prefix"
    fi
    local program
    for program in romfix romfix-cli cartsend cartsend-cli; do
        [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
    done
    # The installed programs report the project's version.
    for program in romfix romfix-cli cartsend cartsend-cli; do
        local reported
        reported=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/$program" --version | head -n 1)
        [ "$reported" = "$program (vectrex-cart-tools) $version" ] ||
            fail "$program --version says '$reported', expected '$program (vectrex-cart-tools) $version'"
    done
}

check_desktop() {
    skip_without desktop-file-validate desktop-file-utils
    install_tree
    local id entry output
    for id in "${app_ids[@]}"; do
        entry="$prefix/share/applications/$id.desktop"
        if ! output=$(desktop-file-validate "$entry" 2>&1) || [ -n "$output" ]; then
            fail "desktop-file-validate $id.desktop: $output"
        fi
        local exec program icon
        exec=$(desktop_key "$entry" Exec)
        program=${exec%% *}
        [ -x "$prefix/bin/$program" ] || fail "$id.desktop: Exec program '$program' is not installed"
        [ "${exec#* }" = "%f" ] || fail "$id.desktop: Exec '$exec' does not take one file (%f)"
        icon=$(desktop_key "$entry" Icon)
        [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
            fail "$id.desktop: icon '$icon' is not installed in hicolor/scalable/apps"
        case ";$(desktop_key "$entry" MimeType)" in
            *";$mime_type;"*) ;;
            *) fail "$id.desktop: MimeType does not list $mime_type" ;;
        esac
        for key in Name GenericName Comment Categories StartupWMClass; do
            [ -n "$(desktop_key "$entry" "$key")" ] || fail "$id.desktop: no $key"
        done
    done
    # The two entries must differ in what they start.
    [ "$(desktop_key "$prefix/share/applications/${app_ids[0]}.desktop" Exec)" = "romfix %f" ] ||
        fail "${app_ids[0]}.desktop does not start romfix"
    [ "$(desktop_key "$prefix/share/applications/${app_ids[1]}.desktop" Exec)" = "cartsend %f" ] ||
        fail "${app_ids[1]}.desktop does not start cartsend"
}

check_metainfo() {
    skip_without appstreamcli appstream
    install_tree
    local id file output
    for id in "${app_ids[@]}"; do
        file="$prefix/share/metainfo/$id.metainfo.xml"
        if ! output=$(appstreamcli validate --no-net --pedantic "$file" 2>&1); then
            fail "appstreamcli validate $id.metainfo.xml:"$'\n'"$output"
        fi
        grep -q "<id>$id</id>" "$file" || fail "$id.metainfo.xml does not carry the id $id"
        grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$file" ||
            fail "$id.metainfo.xml does not name $id.desktop as its launchable"
        grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\"" "$file" ||
            fail "$id.metainfo.xml has no release $version with a date"
    done
    # The whole tree: metainfo files against their desktop entries and icons.
    if ! output=$(appstreamcli validate-tree --no-net --pedantic "$prefix" 2>&1); then
        fail "appstreamcli validate-tree:"$'\n'"$output"
    fi
}

# The long options a command-line program lists in its --help.
long_options() {
    QT_QPA_PLATFORM=offscreen "$1" --help | grep -oE '(^|[ ,])--[a-z][a-z-]*' | sed 's/^[ ,]*//' | sort -u
}

check_man() {
    skip_without man man-db
    man --version >/dev/null 2>&1 || { echo "SKIP: 'man' does not run here (Debian package man-db)"; exit 77; }
    install_tree
    local page file warnings rendered section
    for page in romfix romfix-cli cartsend cartsend-cli; do
        file="$prefix/share/man/man1/$page.1.gz"
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man --warnings $page.1:"$'\n'"$warnings"
        rendered=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man -E UTF-8 -l "$file" 2>/dev/null)
        for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
            grep -qx "$section" <<<"$rendered" || fail "$page.1 has no $section section"
        done
        grep -qE "^$page +- " <<<"$(sed -n '/^NAME$/,/^SYNOPSIS$/p' <<<"$rendered" | sed 's/^ *//')" ||
            fail "$page.1: NAME does not name $page"
        zcat "$file" | head -n 1 | grep -q "\"vectrex-cart-tools $version\"" || fail "$page.1: .TH does not carry version $version"
        # What the reader sees: no merge left half done, no request roff did not know.
        if grep -nE '(<{7}|>{7}|\|{7}|={7})' <<<"$rendered" >"$work/markers"; then
            fail "$page.1 shows conflict markers:"$'\n'"$(cat "$work/markers")"
        fi
        if grep -nE '^ *\.[A-Za-z]{1,2}( |$)' <<<"$rendered" >"$work/requests"; then
            fail "$page.1 shows roff requests as text:"$'\n'"$(cat "$work/requests")"
        fi
    done
    # Every long option a program lists in its --help is described on its page.
    for page in romfix romfix-cli cartsend cartsend-cli; do
        rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$prefix/share/man/man1/$page.1.gz" 2>/dev/null)
        local option
        for option in $(long_options "$prefix/bin/$page"); do
            grep -qe "$option\b" <<<"$rendered" || fail "$page.1 does not describe $option"
        done
    done
}

# A small cartridge image: the header, a year, a title ended by 0x80 and the
# end of the title list, then code.
write_image() {
    printf 'g GCE 1983\x80\xfd\x0d\xf8\x50\x20\xc0TEST\x80\x00\x86\x9f\x97\x03\x20\xfe' >"$1"
}

mime_type_of() {  # mime_type_of FILE, with only the temporary tree and the system's types
    env -u DISPLAY -u WAYLAND_DISPLAY -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
        -u MATE_DESKTOP_SESSION_ID -u DESKTOP_SESSION -u LXQT_SESSION_CONFIG \
        XDG_CURRENT_DESKTOP=X-Generic XDG_DATA_HOME="$prefix/share" \
        XDG_DATA_DIRS="$prefix/share:/usr/share" xdg-mime query filetype "$1"
}

check_mime() {
    skip_without update-mime-database shared-mime-info
    skip_without xdg-mime xdg-utils
    # xdg-mime outside a desktop session asks File::MimeInfo, which reads
    # the shared-mime-info database; without it, it falls back on file(1).
    skip_without mimetype libfile-mimeinfo-perl
    install_tree
    local output
    output=$(XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS="$prefix/share:/usr/share" \
        update-mime-database "$prefix/share/mime" 2>&1) || fail "update-mime-database failed"
    [ -z "$output" ] || fail "update-mime-database:"$'\n'"$output"
    grep -q "^[0-9]*:$mime_type:\*\.vec$" "$prefix/share/mime/globs2" ||
        fail "the compiled globs have no *.vec for $mime_type"
    if grep "$mime_type" "$prefix/share/mime/globs2" | grep -qv ':\*\.vec$'; then
        fail "$mime_type has a glob other than *.vec:"$'\n'"$(grep "$mime_type" "$prefix/share/mime/globs2")"
    fi

    mkdir "$work/files"
    write_image "$work/files/game.bin"
    write_image "$work/files/GAME.vec"
    { printf ' '; cat "$work/files/game.bin"; } >"$work/files/shifted.bin"      # header one byte late
    printf '\x00\x9f\x41\xc3\x07\xe2\x10\xfe\x00\x01\x8c\xd4\x33\xff\x7a\x02' >"$work/files/random.bin"
    printf 'g GCE' >"$work/files/short.bin"                                     # header cut short

    local name expected actual
    while read -r name expected; do
        actual=$(mime_type_of "$work/files/$name") || fail "xdg-mime query filetype $name failed"
        case "$expected" in
            rom) [ "$actual" = "$mime_type" ] || fail "$name: '$actual', expected $mime_type" ;;
            other) [ -n "$actual" ] && [ "$actual" != "$mime_type" ] || fail "$name: '$actual', expected another type" ;;
        esac
    done <<'CASES'
game.bin rom
GAME.vec rom
shifted.bin other
random.bin other
short.bin other
CASES
}

# Packs the build with cpack into $work/package; sets $deb.
build_package() {
    skip_without dpkg-deb dpkg
    skip_without dpkg-shlibdeps dpkg-dev
    skip_without file file
    if ! cpack -G DEB -B "$work/package" --config "$build_dir/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
        cat "$work/cpack.log" >&2
        echo "FAIL: cpack -G DEB failed" >&2
        exit 1
    fi
    local debs=("$work"/package/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "cpack made ${#debs[@]} packages"; exit 1; }
    deb=${debs[0]}
}

check_package() {
    skip_without dpkg-parsechangelog dpkg-dev
    build_package

    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/actual"
    { expected_files; package_only_files; } | LC_ALL=C sort >"$work/expected"
    if ! diff -u "$work/expected" "$work/actual" >"$work/diff"; then
        fail "package files differ from the expected list (- expected, + packed):"
        cat "$work/diff" >&2
    fi
    if dpkg-deb -c "$deb" | awk '{ print $NF }' | grep -qv '^\./usr/'; then
        fail "the package has files outside /usr"
    fi

    [ "$(dpkg-deb -f "$deb" Package)" = vectrex-cart-tools ] || fail "package name is '$(dpkg-deb -f "$deb" Package)'"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is '$(dpkg-deb -f "$deb" Version)', expected $version"
    local depends library
    depends=$(dpkg-deb -f "$deb" Depends)
    # The package names alone, one a line: "libc6 (>= 2.34), libqt6core6 ..." -> libc6, libqt6core6
    sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" >"$work/depends"
    for library in libqt6core6 libqt6widgets6 libqt6serialport6 libqt6svg6 libc6 libstdc++6; do
        grep -qxF "$library" "$work/depends" || fail "Depends lacks $library: $depends"
    done
    # The packed programs carry no build-tree run path.
    dpkg-deb -x "$deb" "$work/unpacked"

    # The copyright file in the machine-readable form, with the licence of
    # LICENSE word for word.
    local doc="$work/unpacked/usr/share/doc/vectrex-cart-tools"
    head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "copyright does not start with the machine-readable Format line: $(head -n 1 "$doc/copyright")"
    grep -qx 'License: MIT' "$doc/copyright" || fail "copyright names no MIT licence"
    grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")" "$doc/copyright" ||
        fail "copyright does not name LICENSE's holder"
    # The notice, its continuation lines as they were (" ." an empty line).
    awk -v RS= '/^License: MIT\n/' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$work/notice"
    sed '1,/^Copyright /d' "$source_dir/LICENSE" | sed '/./,$!d' >"$work/licence"
    diff -u "$work/licence" "$work/notice" >"$work/diff" ||
        fail "copyright's licence text differs from LICENSE:"$'\n'"$(cat "$work/diff")"
    # The changelog's newest entry is this version's.
    local logged
    logged=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
    [ "$logged" = "$version" ] || fail "changelog.gz's newest entry is $logged, not $version"
    local program
    for program in romfix romfix-cli cartsend cartsend-cli; do
        if readelf -d "$work/unpacked/usr/bin/$program" | grep -qE 'RPATH|RUNPATH'; then
            fail "usr/bin/$program has a run path: $(readelf -d "$work/unpacked/usr/bin/$program" | grep -E 'RPATH|RUNPATH')"
        fi
    done
}

# lintian, Debian's package checker, finds no error and no warning.
check_lintian() {
    skip_without lintian lintian
    build_package
    local output
    if ! output=$(lintian --fail-on error,warning "$deb" 2>&1); then
        fail "lintian:"$'\n'"$output"
    fi
}

# Double-clicking an image opens romfix: the package's default, as the
# desktops' own lookup (GIO, which GNOME's file manager and others use) and
# xdg-mime find it, with the unpacked package as the system's only data
# folder. A user's own choice still comes first.
check_default_app() {
    skip_without gio libglib2.0-bin
    skip_without xdg-mime xdg-utils
    skip_without update-desktop-database desktop-file-utils
    build_package
    dpkg-deb -x "$deb" "$work/unpacked"
    local share="$work/unpacked/usr/share"
    update-desktop-database "$share/applications"
    mkdir -p "$work/user/config" "$work/user/data" "$work/user/system-config"
    local romfix=io.github.vectrexcarttools.romfix.desktop cartsend=io.github.vectrexcarttools.cartsend.desktop
    # Both lookups take an entry only when its program is on the PATH.
    lookup() {  # lookup gio|xdg-mime
        local query=(gio mime "$mime_type")
        [ "$1" = xdg-mime ] && query=(xdg-mime query default "$mime_type")
        env -i PATH="$work/unpacked/usr/bin:/usr/bin:/bin" HOME="$work/user" \
            XDG_CONFIG_HOME="$work/user/config" XDG_CONFIG_DIRS="$work/user/system-config" \
            XDG_DATA_HOME="$work/user/data" XDG_DATA_DIRS="$share" XDG_CURRENT_DESKTOP=X-Generic \
            "${query[@]}" 2>&1 | sed -n 's/^Default application for .*: //p; /^[^ \t]*\.desktop$/p' | head -n 1
    }
    local tool found
    for tool in gio xdg-mime; do
        found=$(lookup $tool)
        [ "$found" = "$romfix" ] || fail "$tool: the default for $mime_type is '$found', expected $romfix"
    done
    # cartsend is still offered for an image.
    env -i PATH="$work/unpacked/usr/bin:/usr/bin:/bin" HOME="$work/user" XDG_CONFIG_HOME="$work/user/config" \
        XDG_DATA_HOME="$work/user/data" XDG_DATA_DIRS="$share" gio mime "$mime_type" 2>&1 | grep -qxF $'\t'"$cartsend" ||
        fail "gio does not offer $cartsend for $mime_type"
    # The user's choice and the administrator's each come before the package's.
    local list
    for list in "$work/user/config/mimeapps.list" "$work/user/system-config/mimeapps.list"; do
        printf '[Default Applications]\n%s=%s\n' "$mime_type" "$cartsend" >"$list"
        for tool in gio xdg-mime; do
            found=$(lookup $tool)
            [ "$found" = "$cartsend" ] || fail "$tool: with ${list#"$work/user/"} choosing cartsend, the default is '$found'"
        done
        rm "$list"
    done
}

case "$check" in
    files | desktop | metainfo | man | mime | package | lintian | default_app) "check_$check" ;;
    *) echo "unknown check '$check'" >&2; exit 2 ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "PASS: $check"
