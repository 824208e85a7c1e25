# `cpack -G DEB` in a build folder makes a Debian package whose dependencies
# dpkg-shlibdeps works out from the installed programs; in a Windows build,
# `cpack -G ZIP` makes the release zip.
set(CPACK_PACKAGE_NAME ase2heat)
set(CPACK_PACKAGE_VENDOR "ase2heat developers")
set(CPACK_PACKAGE_CONTACT "ase2heat developers <maintainers@ase2heat.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn 3ds Max ASE spline shapes into NASCAR Heat vert lines")
set(CPACK_PACKAGE_DESCRIPTION
    "ase2heat reads a 3ds Max ASCII Scene Export (ASE) file and turns every\n\
spline-shape vertex in it into a vert(x,y,0) line of a NASCAR Heat track\n\
text file. Its window shows, edits and saves the lines; ase2heat-cli does\n\
the same from the command line, for batch work and scripts.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ase2heat)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_PACKAGE_FILE_NAME ase2heat-${PROJECT_VERSION}-windows-x64)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)

include(CPack)
