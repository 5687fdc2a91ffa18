# cpack -G DEB: three packages under /usr, split as Debian splits a library:
# libftpman0 (the shared library, named after its SONAME), libftpman-dev (the
# headers, the link libftpman.so, the CMake package and the pkg-config file)
# and ftpman (the command-line host and its manual page). dpkg-shlibdeps names
# the libraries each needs; the shlibs file lets a package built against
# libftpman.so.0 depend on libftpman0.
get_target_property(FTPMAN_SOVERSION ftpman SOVERSION)
set(FTPMAN_LIBRARY_PACKAGE libftpman${FTPMAN_SOVERSION})
set(FTPMAN_DEB_RELEASE 1)
set(FTPMAN_DEB_VERSION ${PROJECT_VERSION}-${FTPMAN_DEB_RELEASE})

# Each package carries the copyright and the Debian changelog in its own
# /usr/share/doc folder.
set(FTPMAN_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog.Debian)
configure_file(cmake/debian/changelog.in ${FTPMAN_DEB_CHANGELOG} @ONLY)
add_custom_command(OUTPUT ${FTPMAN_DEB_CHANGELOG}.gz
  COMMAND gzip -9nkf ${FTPMAN_DEB_CHANGELOG}
  DEPENDS ${FTPMAN_DEB_CHANGELOG} COMMENT "Compressing the Debian changelog" VERBATIM)
add_custom_target(ftpman_deb_changelog ALL DEPENDS ${FTPMAN_DEB_CHANGELOG}.gz)
set(FTPMAN_DEB_COMPONENTS library development program)
set(FTPMAN_DEB_PACKAGES ${FTPMAN_LIBRARY_PACKAGE} libftpman-dev ftpman)
foreach(component package IN ZIP_LISTS FTPMAN_DEB_COMPONENTS FTPMAN_DEB_PACKAGES)
  install(FILES cmake/debian/copyright ${FTPMAN_DEB_CHANGELOG}.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${FTPMAN_DEB_COMPONENTS})
set(CPACK_PACKAGE_NAME ftpman)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${FTPMAN_DEB_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copies the files of an FTP site into a local folder")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "The library that a host program loads to copy the files of an FTP site into\n\
a local folder, in a mirror of the remote tree or in month or day folders.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "What building a host of the ftpman library needs: the headers, a CMake\n\
package and a pkg-config file.")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
  "The command-line host ftpman: copies an FTP site, or a folder of it, into a\n\
local folder, with filters by type and name, and its manual page.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION net)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_COMPONENT_PROGRAM_DEPENDS library)  # it loads libftpman.so.0 through dlopen
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ftpman maintainers <maintainers@ftpman.invalid>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only libftpman0 holds a library
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# ldconfig runs from the trigger libc-bin offers, once per dpkg run. CPack
# also writes a postinst and a postrm that call ldconfig for any library
# under /usr/lib; the step after packaging removes them.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_FTPMAN_LIBRARY_PACKAGE ${FTPMAN_LIBRARY_PACKAGE})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/drop_ldconfig_scripts.cmake)
include(CPack)

# What lintian still warns of, and why it stays:
# - initial-upload-closes-no-bugs: Debian's first upload closes its ITP bug;
#   these packages are not uploaded to Debian, so there is no bug to close.
# - pkg-config-unavailable-for-cross-compilation: Debian puts ftpman.pc under
#   /usr/lib/<triplet>/pkgconfig. GNUInstallDirs picks that folder only when
#   the build is configured with CMAKE_INSTALL_PREFIX=/usr, and the packages
#   take whatever folder the build was configured with.
