# The Debian package: `cpack -G DEB` in the build folder. Its dependencies are read from the binaries
# (dpkg-shlibdeps), so they follow whatever the build linked.
set(CPACK_PACKAGE_NAME harkwell)
set(CPACK_PACKAGE_VENDOR "Harkwell")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tablet audiobook player")
set(CPACK_PACKAGE_DESCRIPTION
    "Browse a catalogue of audiobooks, stream or download books and tracks, keep them in a library and play "
    "them from playlists. harkwell-demo starts the player with a local server of sample audiobooks.")
set(CPACK_PACKAGE_CONTACT "Harkwell maintainers <maintainers@harkwell.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no binary names them: the SQLite driver of the store and the desktop window plugin
# (by Qt), and FFmpeg's filter library (by the player, when a filter is first wanted).
string(REGEX MATCH "^[0-9]+" avfilter_major "${AVFILTER_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-qpa-plugins, libavfilter${avfilter_major}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${HARKWELL_HOMEPAGE})
set(CPACK_GENERATOR DEB)
include(CPack)
