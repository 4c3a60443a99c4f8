# The renderer's Debian package, for render-farm nodes (apt install ./orvalen-render_*.deb): the
# renderer and the Linux build of the module it loads, where the install rules put them under
# /usr, its dependencies found by dpkg-shlibdeps. Made by cpack in the native build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvalen-render)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orvalen developers")
set(CPACK_PACKAGE_CONTACT "The Orvalen developers <orvalen@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "fisheye and dome-master frames from 360-degree panoramas and movies")
# After the summary, which CPack puts first.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "orvalen-render turns equirectangular panoramas (stills, numbered sequences and movies)\n"
    "into fisheye and dome-master frames and movies, through the Orvalen camera module loaded\n"
    "by a stand-in of its host.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only what the renderer needs at run time.
set(CPACK_COMPONENTS_ALL renderer)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_MONOLITHIC_INSTALL OFF)
# Packaging installs the renderer's component, which needs the renderer built, not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
