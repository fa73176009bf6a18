# Installing Ruvo on a Linux desktop, and its Debian package.
include(GNUInstallDirs)

install(TARGETS ruvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop's entries carry the one application ID and version.
foreach(entry desktop metainfo.xml)
    configure_file(res/ruvo.${entry}.in ${PROJECT_BINARY_DIR}/${RUVO_APP_ID}.${entry} @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/${RUVO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/${RUVO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The remote-control interface's description, for D-Bus tools and bindings.
install(FILES ${PROJECT_BINARY_DIR}/remote/${RUVO_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/interfaces)

# Ruvo is GPL-3.0-or-later (it links Rubber Band, GPL-2.0-or-later), said where
# Debian looks for it: the package's machine-readable copyright file.
configure_file(res/debian/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ruvo)

set(RUVO_ICON_THEME ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES res/icons/ruvo.svg DESTINATION ${RUVO_ICON_THEME}/scalable/apps RENAME ${RUVO_APP_ID}.svg)
foreach(size 16 24 32 48 64 128 256)
    install(FILES res/icons/ruvo-${size}.png
            DESTINATION ${RUVO_ICON_THEME}/${size}x${size}/apps RENAME ${RUVO_APP_ID}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruvo)
set(CPACK_PACKAGE_CONTACT "${RUVO_CONTACT_MAIL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Ruvo keeps the last ten seconds of the sound card's input in memory and, when you stop recording, plays them back while muting the input line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # ruvo_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${RUVO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so the library scan cannot see them: the display
# plugins (X11, and Wayland, which most desktops now start), the icon's SVG
# engine, and the font the windows are drawn in.
# The library scan finds libsndfile, but not that MP3 files need 1.1 or later.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, libqt6svg6, fonts-urw-base35, libsndfile1 (>= 1.1.0)")
include(CPack)
