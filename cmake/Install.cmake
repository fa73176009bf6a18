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
# Beside it the README, which the About box and the menu open as Ruvo's home
# page (RUVO_README), and Debian's changelog.
configure_file(res/debian/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
cmake_path(GET RUVO_README PARENT_PATH RUVO_DOC_DIR)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${RUVO_DOC_DIR})
cmake_path(GET RUVO_README FILENAME readme_name)
install(FILES README.md DESTINATION ${RUVO_DOC_DIR} RENAME ${readme_name})
configure_file(README.md ${PROJECT_BINARY_DIR}/${RUVO_README} COPYONLY) # found as well by a Ruvo run where it was built

# Compressed as Debian keeps them: the same bytes from the same text (no name
# or time in the header).
function(ruvo_gzip source target)
    add_custom_command(OUTPUT ${target}
        COMMAND gzip -9nc ${source} > ${target}
        DEPENDS ${source} VERBATIM)
endfunction()
ruvo_gzip(${PROJECT_SOURCE_DIR}/res/debian/changelog ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.Debian.gz DESTINATION ${RUVO_DOC_DIR})
install(FILES res/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ruvo)

# The manual page: the options of --help (tests/about/man-page-check.sh keeps
# them the same), the files Ruvo writes, its name on the bus.
string(REPLACE "." "/" RUVO_OBJECT_PATH "/${RUVO_APP_ID}")
configure_file(res/ruvo.1.in ${PROJECT_BINARY_DIR}/ruvo.1 @ONLY)
ruvo_gzip(${PROJECT_BINARY_DIR}/ruvo.1 ${PROJECT_BINARY_DIR}/ruvo.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/ruvo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
add_custom_target(ruvo_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.Debian.gz ${PROJECT_BINARY_DIR}/ruvo.1.gz)

set(RUVO_ICON_THEME ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES res/icons/ruvo.svg DESTINATION ${RUVO_ICON_THEME}/scalable/apps RENAME ${RUVO_APP_ID}.svg)
foreach(size 16 24 32 48 64 128 256)
    install(FILES res/icons/ruvo-${size}.png
            DESTINATION ${RUVO_ICON_THEME}/${size}x${size}/apps RENAME ${RUVO_APP_ID}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruvo)
set(CPACK_PACKAGE_CONTACT "${RUVO_MAINTAINER} <${RUVO_CONTACT_MAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION [=[
Ruvo is for listening to live sound: a radio tuner on the line input, a
microphone, or a program's sound. While it records, it keeps the last seconds
in memory (ten at first, up to ten minutes); when you stop recording, it plays
them back, oldest first and without a gap, while it mutes the chosen input line
so that the live sound does not play over the replay.

What it holds can be replayed again, by the last phrase or at a slower speed,
saved as FLAC, WAV, Ogg Opus or MP3, dragged into another program, or recorded
onward into a file. Ruvo sits in the desktop's tray, answers the media keys,
and takes commands from the command line and the session bus.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The package's own revision of the program's version, as its changelog gives it.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # ruvo_<version>-<release>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so the library scan cannot see them: the display
# plugins (X11, and Wayland, which most desktops now start), the icon's SVG
# engine, and the font the windows are drawn in.
# The library scan finds libsndfile, but not that MP3 files need 1.1 or later.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, libqt6svg6, fonts-urw-base35, libsndfile1 (>= 1.1.0)")
include(CPack)
