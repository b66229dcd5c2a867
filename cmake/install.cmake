# Installation. The version everywhere is the project version.

include(GNUInstallDirs)

install(TARGETS tvchan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The page carries the program's version on its .Os line.
configure_file(man/tvchan.1.in ${PROJECT_BINARY_DIR}/man/tvchan.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/man/tvchan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
