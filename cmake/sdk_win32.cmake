# cpack (ZIP): ftpman-VERSION-win32.zip, what an integrator builds a host
# against: the stripped DLL, its debug symbols kept apart, the public header,
# an example host in C and one in C++, and a README whose table of result
# codes is made from ftpman/result_text.h at build time.
set(FTPMAN_SDK_DIR ${PROJECT_BINARY_DIR}/sdk)
set(FTPMAN_SDK_DLL ${FTPMAN_SDK_DIR}/ftpman.dll)
set(FTPMAN_SDK_DEBUG ${FTPMAN_SDK_DIR}/ftpman.dll.debug)
# The symbols go into ftpman.dll.debug; the shipped DLL names that file (and
# its checksum) in a .gnu_debuglink section, where debuggers look for it.
add_custom_command(OUTPUT ${FTPMAN_SDK_DLL} ${FTPMAN_SDK_DEBUG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FTPMAN_SDK_DIR}
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:ftpman> ${FTPMAN_SDK_DEBUG}
  COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=ftpman.dll.debug
          $<TARGET_FILE:ftpman> ${FTPMAN_SDK_DLL}
  WORKING_DIRECTORY ${FTPMAN_SDK_DIR}
  DEPENDS ftpman
  COMMENT "Splitting the debug symbols off ftpman.dll" VERBATIM)
add_custom_target(ftpman_sdk_dll ALL DEPENDS ${FTPMAN_SDK_DLL} ${FTPMAN_SDK_DEBUG})

set(FTPMAN_SDK_README ${FTPMAN_SDK_DIR}/README.md)
add_custom_command(OUTPUT ${FTPMAN_SDK_README}
  COMMAND ${CMAKE_COMMAND} -DINCLUDE_DIR=${PROJECT_SOURCE_DIR}/include
          -DTEMPLATE=${PROJECT_SOURCE_DIR}/sdk/win32/README.md.in -DOUTPUT=${FTPMAN_SDK_README}
          -P ${PROJECT_SOURCE_DIR}/cmake/result_table.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/sdk/win32/README.md.in ${PROJECT_SOURCE_DIR}/cmake/result_table.cmake
          ${PROJECT_SOURCE_DIR}/include/ftpman/result_text.h
          ${PROJECT_SOURCE_DIR}/include/ftpman/ftpman.h
  COMMENT "Writing the SDK's README with the table of result codes" VERBATIM)
add_custom_target(ftpman_sdk_readme ALL DEPENDS ${FTPMAN_SDK_README})

install(FILES ${FTPMAN_SDK_DLL} DESTINATION bin)
install(FILES ${FTPMAN_SDK_DEBUG} DESTINATION debug)
install(FILES include/ftpman/ftpman.h DESTINATION include/ftpman)
install(FILES sdk/win32/examples/c_host.c sdk/win32/examples/cpp_host.cpp
  DESTINATION examples)
install(FILES ${FTPMAN_SDK_README} LICENSE DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ftpman)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ftpman-${PROJECT_VERSION}-win32)
include(CPack)
