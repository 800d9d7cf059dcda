# The Debian package: `cpack -G DEB` in the build folder. Its dependencies are read from the binaries
# (dpkg-shlibdeps), so they follow whatever the build linked, and named below for what is opened at run time.
set(CPACK_PACKAGE_NAME harkwell)
set(CPACK_PACKAGE_VENDOR "Harkwell")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tablet audiobook player")
# One text, in lines short enough for the package tools (Debian keeps them under 80 columns).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Browse a catalogue of audiobooks, stream or download books and tracks, keep\n"
    "them in a library and play them from playlists. harkwell-demo starts the\n"
    "player with a local server of sample audiobooks.")
set(CPACK_PACKAGE_CONTACT "Harkwell maintainers <maintainers@harkwell.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no binary names them: the SQLite driver of the store and the desktop window plugin
# (by Qt), and FFmpeg's libraries (by the player and the catalogue maker, when a file is first opened, and the
# filter library when a filter is first wanted), and PulseAudio's client library (when sound is first played).
# Debian names each package after the library's major version.
set(ffmpeg_packages "")
foreach(module libavformat libavcodec libswresample libavutil)
    string(REGEX MATCH "^[0-9]+" major "${FFMPEG_${module}_VERSION}")
    string(APPEND ffmpeg_packages ", ${module}${major}")
endforeach()
string(REGEX MATCH "^[0-9]+" avfilter_major "${AVFILTER_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins${ffmpeg_packages}, libavfilter${avfilter_major}, libpulse0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${HARKWELL_HOMEPAGE})
set(CPACK_GENERATOR DEB)

# What Debian wants beside the binaries: the copyright, the change log and a manual page for each command,
# compressed as Debian compresses them. They are installed by the install rules, so that every installation
# has them, not only the package.
set(HARKWELL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${packaging_out}/changelog @ONLY)
set(packaging_compressed ${packaging_out}/changelog.gz)
add_custom_command(OUTPUT ${packaging_out}/changelog.gz
    COMMAND gzip -9 -n -k -f changelog
    WORKING_DIRECTORY ${packaging_out}
    DEPENDS ${packaging_out}/changelog
    VERBATIM)
foreach(page harkwell harkwell-demo harkwell-catalogue)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/man/${page}.1 ${packaging_out}/man/${page}.1 @ONLY)
    add_custom_command(OUTPUT ${packaging_out}/man/${page}.1.gz
        COMMAND gzip -9 -n -k -f ${page}.1
        WORKING_DIRECTORY ${packaging_out}/man
        DEPENDS ${packaging_out}/man/${page}.1
        VERBATIM)
    list(APPEND packaging_compressed ${packaging_out}/man/${page}.1.gz)
    install(FILES ${packaging_out}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(packaging_documents ALL DEPENDS ${packaging_compressed})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${packaging_out}/changelog.gz DESTINATION ${HARKWELL_DOC_DIR})
include(CPack)
