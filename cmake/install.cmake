# Installation and the Debian package. The version everywhere is the project version.

include(GNUInstallDirs)

set(CPACK_PACKAGE_CONTACT "tvchan maintainers <maintainers@tvchan.invalid>")

# The time of every file in the package, for two builds of one commit to give the same
# bytes: SOURCE_DATE_EPOCH when the builder sets it, else the time of the last commit of
# the source. Outside a git checkout (a source archive) any fixed time does: that of the
# first changelog entry, 2026-12-15 12:00 UTC.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(tvchan_source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(tvchan_source_date_epoch 1797336000)
  find_package(Git QUIET)
  if(Git_FOUND)
    # "-- ." keeps out the commits of another repository the source may lie in.
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct -- .
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      RESULT_VARIABLE tvchan_git_status OUTPUT_VARIABLE tvchan_commit_time
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(tvchan_git_status EQUAL 0 AND tvchan_commit_time MATCHES "^[0-9]+$")
      set(tvchan_source_date_epoch "${tvchan_commit_time}")
    endif()
  endif()
endif()

# Folders are made as Debian has them, 0755, whatever the builder's umask. CMake makes the
# folders of an installation with these permissions, but through the umask, which takes
# from them (077 leaves 0700); so each folder the installation needs and that does not exist
# yet is made first, here, and given them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# tvchan_install_folders(COMPONENT NAME [EXCLUDE_FROM_ALL] FOLDERS FOLDER...): the folders
# that the installation of component NAME needs, made 0755.
function(tvchan_install_folders)
  cmake_parse_arguments(PARSE_ARGV 0 arg EXCLUDE_FROM_ALL COMPONENT FOLDERS)
  set(options COMPONENT ${arg_COMPONENT})
  if(arg_EXCLUDE_FROM_ALL)
    list(APPEND options EXCLUDE_FROM_ALL)
  endif()
  install(CODE "set(tvchan_folders \"${arg_FOLDERS}\")" ${options})
  install(CODE [[
    foreach(folder IN LISTS tvchan_folders)
      if(IS_ABSOLUTE "${folder}")
        set(path "$ENV{DESTDIR}${folder}")
      else()
        set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
      endif()
      set(missing "")
      while(NOT EXISTS "${path}")
        list(PREPEND missing "${path}")
        get_filename_component(path "${path}" DIRECTORY)
      endwhile()
      foreach(path IN LISTS missing)
        file(MAKE_DIRECTORY "${path}")
        file(CHMOD "${path}" PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
      endforeach()
    endforeach()]] ${options})
endfunction()
tvchan_install_folders(COMPONENT Unspecified
  FOLDERS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR})
tvchan_install_folders(COMPONENT debian EXCLUDE_FROM_ALL
  FOLDERS ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)

install(TARGETS tvchan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog are installed compressed, as Debian has them: gzip -n
# leaves out the file's name and time, so the bytes depend on the text alone.
function(tvchan_gzip source result)
  set(${result} "${source}.gz" PARENT_SCOPE)
  add_custom_command(OUTPUT "${source}.gz"
    COMMAND gzip -9 -n -k -f "${source}"
    DEPENDS "${source}"
    VERBATIM)
endfunction()

# The page carries the program's version on its .Os line.
configure_file(man/tvchan.1.in ${PROJECT_BINARY_DIR}/man/tvchan.1 @ONLY)
tvchan_gzip(${PROJECT_BINARY_DIR}/man/tvchan.1 tvchan_page)

# The latest entry of the changelog takes the project version; a release adds an entry
# above it and writes the version it replaces into the older one.
configure_file(packaging/changelog ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
file(STRINGS ${PROJECT_BINARY_DIR}/doc/changelog tvchan_changelog_top LIMIT_COUNT 1)
if(NOT tvchan_changelog_top MATCHES "^tvchan \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins '${tvchan_changelog_top}': its latest "
    "entry must be for version ${PROJECT_VERSION} (write @PROJECT_VERSION@ there)")
endif()
tvchan_gzip(${PROJECT_BINARY_DIR}/doc/changelog tvchan_changelog)

# The copyright file in Debian's machine-readable format, made from LICENSE: its
# copyright line, and the text after it as the licence, indented, blank lines as " .".
file(READ LICENSE tvchan_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]*)\n" tvchan_copyright_line "${tvchan_license}")
set(tvchan_copyright "${CMAKE_MATCH_1}")
string(FIND "${tvchan_license}" "${tvchan_copyright_line}" tvchan_license_start)
string(LENGTH "${tvchan_copyright_line}" tvchan_copyright_length)
math(EXPR tvchan_license_start "${tvchan_license_start} + ${tvchan_copyright_length}")
string(SUBSTRING "${tvchan_license}" ${tvchan_license_start} -1 tvchan_license_text)
string(STRIP "${tvchan_license_text}" tvchan_license_text)
string(REPLACE "\n" "\n " tvchan_license_text " ${tvchan_license_text}")
string(REPLACE "\n \n" "\n .\n" tvchan_license_text "${tvchan_license_text}")
configure_file(packaging/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)

# Lintian's note on the package, in a component of its own that `cmake --install` leaves
# out; the package asks for it below.
install(FILES packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tvchan
  COMPONENT debian EXCLUDE_FROM_ALL)

add_custom_target(tvchan_documents ALL DEPENDS ${tvchan_page} ${tvchan_changelog})
install(FILES ${tvchan_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${tvchan_changelog} ${PROJECT_BINARY_DIR}/doc/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps works the dependencies out from the libraries the binary is linked with,
# so they stay right however libstdc++ and libgcc are linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Readline is loaded at run time for line editing at a terminal, and the program does
# without it, so it is recommended, not depended on: under Debian 13's name of the library's
# package, or Debian 12's.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreadline8t64 | libreadline8")
# The backtrace of a fatal report names frames from the dynamic symbol table, which
# stripping keeps.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
# The package holds what `cmake --install` installs, and Lintian's note.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
# cpack runs on its own, after the build: this file, read at its start, hands it the time
# of the files.
configure_file(cmake/cpack_project_config.cmake.in
  ${PROJECT_BINARY_DIR}/cpack_project_config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_project_config.cmake)
include(CPack)
