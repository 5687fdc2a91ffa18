# cpack -G DEB: one package with everything the installation holds, under
# /usr. dpkg-shlibdeps names the libraries it needs; its shlibs file lets a
# package built against libftpman.so.0 depend on this one.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ftpman)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copies the files of an FTP site into a local folder")
set(CPACK_PACKAGE_DESCRIPTION
  "A library that a host program loads to copy the files of an FTP site into a\n\
local folder, in a mirror of the remote tree or in month or day folders, and\n\
the command-line host ftpman. With the headers, a CMake package and a\n\
pkg-config file for building hosts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ftpman maintainers <maintainers@ftpman.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
include(CPack)
