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

foreach(page romfix romfix-cli cartsend cartsend-cli)
    configure_file("${DATA_DIR}/man/${page}.1.in" "${PROJECT_BINARY_DIR}/data/man/${page}.1" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/data/man/${page}.1"
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# One Debian package with everything above. Its dependencies are read from the
# programs by dpkg-shlibdeps (Debian package dpkg-dev).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vectrex-cart-tools")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vectrex cartridge tools")
set(CPACK_PACKAGE_CONTACT "Vectrex cartridge tools maintainers <maintainers@vectrex-cart-tools.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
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
include(CPack)
