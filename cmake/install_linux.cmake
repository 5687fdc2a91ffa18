# Installation: the library with its SONAME links, the public headers, a CMake
# package (find_package(ftpman) gives ftpman::ftpman), a pkg-config file and
# the command-line host with its manual page. Three components, one package
# each in the .deb: the library, what building a host needs, the program.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(FTPMAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ftpman)
install(TARGETS ftpman EXPORT ftpmanTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(DIRECTORY include/ftpman DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.h")
install(EXPORT ftpmanTargets NAMESPACE ftpman:: DESTINATION ${FTPMAN_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(cmake/ftpmanConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ftpmanConfig.cmake INSTALL_DESTINATION ${FTPMAN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ftpmanConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ftpmanConfig.cmake
  ${PROJECT_BINARY_DIR}/ftpmanConfigVersion.cmake DESTINATION ${FTPMAN_CMAKE_DIR}
  COMPONENT development)

# The .pc file finds the prefix from its own place, so --prefix at install
# time needs no new configure.
file(RELATIVE_PATH FTPMAN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" FTPMAN_PC_TO_PREFIX "${FTPMAN_PC_TO_PREFIX}")
configure_file(cmake/ftpman.pc.in ${PROJECT_BINARY_DIR}/ftpman.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ftpman.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

if(TARGET ftpman_cli)
  install(TARGETS ftpman_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${PROJECT_BINARY_DIR}/ftpman.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT program)
endif()
