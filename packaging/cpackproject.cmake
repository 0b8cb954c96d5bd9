# Read by cpack for each generator: a Debian package of a /usr/local build
# would put the program where Debian's own files go but look for its manual
# and plug-in folder under /usr/local.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "The Debian package needs a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
                        "(this one has ${CPACK_PACKAGING_INSTALL_PREFIX}); tools/build-deb.sh does that.")
endif()
