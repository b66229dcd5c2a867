# Installation and the Debian package. The version everywhere is the project version.

include(GNUInstallDirs)

install(TARGETS tvchan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The page carries the program's version on its .Os line.
configure_file(man/tvchan.1.in ${PROJECT_BINARY_DIR}/man/tvchan.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/man/tvchan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME tvchan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian wants the long description in lines of at most 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "An interactive console calculator for the television channels 2 to 36."
  "For each channel typed it answers with the band that holds it (Low VHF,"
  "High VHF or UHF), the channel's centre frequency in MHz, and two field"
  "strengths in dBuV/m: the noise-limited field strength of a full-power"
  "station and the service field strength of a low-power station, the UHF"
  "figures corrected for the half-wave dipole. It reads one number per line,"
  "so it works in a pipeline as well as at the terminal.")
set(CPACK_PACKAGE_CONTACT "tvchan maintainers <maintainers@tvchan.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps works the dependencies out from the libraries the binary is linked with,
# so they stay right however libstdc++ and libgcc are linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libedit is loaded at run time for line editing at a terminal, and the program does
# without it, so it is recommended, not depended on.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libedit2)
# The backtrace of a fatal report names frames from the dynamic symbol table, which
# stripping keeps.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
