# What `cmake --install` puts in place and what `cpack -G DEB` packs: the four
# programs, a desktop entry, icon and AppStream file per window program, the
# MIME type of cartridge images and the manual pages. Libraries, tests,
# benchmarks and the virtual cartridge are build-tree only.
include(GNUInstallDirs)

# The date of the PROJECT_VERSION release, for the AppStream release entry and
# the manual pages; change it together with the version.
set(RELEASE_DATE "2026-12-22")

set(APP_ID_PREFIX "io.github.vectrexcarttools")
set(DATA_DIR "${PROJECT_SOURCE_DIR}/data")

# The programs link the project's libraries statically and Qt from the system,
# so they need no run path (Qt's project setup would ask for $ORIGIN/../lib).
set_target_properties(romfix romfix-cli cartsend cartsend-cli PROPERTIES INSTALL_RPATH "")
install(TARGETS romfix romfix-cli cartsend cartsend-cli
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The loader tells an installed copy, which keeps its settings in the user's
# configuration folder, from a portable one by the folder it runs from: the
# configured prefix's bin folder or the Debian package's. A prefix given only
# at install time (`cmake --install --prefix`) is not known to the build.
set(PACKAGE_INSTALL_PREFIX "/usr")
cmake_path(APPEND PACKAGE_INSTALL_PREFIX "${CMAKE_INSTALL_BINDIR}" OUTPUT_VARIABLE package_bindir)
target_compile_definitions(cartsend_settings PRIVATE CARTSEND_INSTALL_BINDIR="${CMAKE_INSTALL_FULL_BINDIR}"
                                                     CARTSEND_PACKAGE_BINDIR="${package_bindir}")

foreach(app romfix cartsend)
    set(id "${APP_ID_PREFIX}.${app}")
    install(FILES "${DATA_DIR}/applications/${id}.desktop"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES "${DATA_DIR}/icons/${id}.svg"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    configure_file("${DATA_DIR}/metainfo/${id}.metainfo.xml.in"
                   "${PROJECT_BINARY_DIR}/data/${id}.metainfo.xml" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/data/${id}.metainfo.xml"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endforeach()

install(FILES "${DATA_DIR}/mime/${APP_ID_PREFIX}.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# The manual pages are installed compressed, as Debian's policy asks: the
# most, and without the name and time (gzip -9n), so that a build gives the
# same bytes each time.
set(man_pages)
foreach(page romfix romfix-cli cartsend cartsend-cli)
    set(man_page "${PROJECT_BINARY_DIR}/data/man/${page}.1")
    configure_file("${DATA_DIR}/man/${page}.1.in" "${man_page}" @ONLY)
    add_custom_command(OUTPUT "${man_page}.gz"
                       COMMAND gzip -9nkf "${man_page}"
                       DEPENDS "${man_page}"
                       COMMENT "Compressing ${page}.1")
    list(APPEND man_pages "${man_page}.gz")
    install(FILES "${man_page}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})

# The licence and the history go with every install: the copyright file in
# Debian's machine-readable form, with LICENSE's notice, and the changelog,
# compressed as the manual pages are.
set(DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/vectrex-cart-tools")
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
string(REGEX REPLACE "^.*\nCopyright [^\n]*\n\n" "" licence_notice "${licence}")
string(STRIP "${licence_notice}" licence_notice)
# A field's continuation lines start with a space; an empty one is " .".
string(REPLACE "\n\n" "\n.\n" licence_notice "${licence_notice}")
string(REPLACE "\n" "\n " licence_notice " ${licence_notice}")
set(LICENCE_NOTICE "${licence_notice}")
configure_file("${DATA_DIR}/debian/copyright.in" "${PROJECT_BINARY_DIR}/data/copyright" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/data/copyright" DESTINATION ${DOC_DIR})
set(changelog "${PROJECT_BINARY_DIR}/data/changelog")
add_custom_command(OUTPUT "${changelog}.gz"
                   COMMAND gzip -9nkf "${changelog}"
                   DEPENDS "${changelog}"
                   COMMENT "Compressing the changelog")
add_custom_target(changelog ALL DEPENDS "${changelog}.gz")
install(FILES "${changelog}.gz" DESTINATION ${DOC_DIR})

# The package makes romfix the default for cartridge images, where the
# freedesktop rules let a distribution's packages give defaults
# (share/applications/mimeapps.list). An install into a prefix leaves it out:
# in ~/.local it would replace the user's own list of defaults. The package
# also tells lintian which of its findings are none.
install(FILES "${DATA_DIR}/debian/mimeapps.list"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT package_only EXCLUDE_FROM_ALL)
install(FILES "${DATA_DIR}/debian/lintian-overrides"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME vectrex-cart-tools
        COMPONENT package_only EXCLUDE_FROM_ALL)

# One Debian package with everything above. Its dependencies are read from the
# programs by dpkg-shlibdeps (Debian package dpkg-dev).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vectrex-cart-tools")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vectrex cartridge tools")
set(CPACK_PACKAGE_CONTACT "Vectrex cartridge tools maintainers <maintainers@vectrex-cart-tools.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
# The changelog's entries are signed by the maintainer.
configure_file("${DATA_DIR}/debian/changelog.in" "${changelog}" @ONLY)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vectrex cartridge image patcher and serial cartridge loader")
# CPack puts the summary in front and indents the lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "romfix patches raw Vectrex cartridge images so that they run from the
Zyncart flash cartridge's menu; romfix-cli does the same from the command
line. cartsend sends a file over a serial line to a Korvane cartridge,
checking every byte's echo; cartsend-cli does the same from the command
line.")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its SVG icon plugin, which draws the windows' icons, at run time:
# no program links it, so dpkg-shlibdeps cannot see it. CPack adds what it
# finds to this.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX "${PACKAGE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
# One package of everything `cmake --install` installs and the package's own
# files above, which only a component install reaches.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified package_only)
include(CPack)
