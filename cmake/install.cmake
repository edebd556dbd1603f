# What `cmake --install` puts in place, and the .deb that CPack makes of it:
#   bin/qpwcat                         the command (with its man page and
#                                      bash completion)
#   lib/libqpwfilter.so                the filter
#   lib/libqpwfilter_qpw.so            the filter of .qpw notebooks
#   lib/libqpwhost.so                  the C interface over it
#   include/qpwfilter/qpwfilter.h      the filter's binary interface
#   include/qpwfilter/host_c.h         the C interface
#   lib/cmake/qpwfilter/               find_package(qpwfilter)
#   lib/pkgconfig/qpwfilter.pc, qpwhost.pc
#   share/doc/qpwfilter/               README.md, LICENSE
# Linux only: the Windows build is packaged on its own.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS qpwfilter qpwfilter_qpw qpwhost_c
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/qpwfilter/qpwfilter.h
              ${PROJECT_SOURCE_DIR}/host/include/qpwfilter/host_c.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qpwfilter COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

# The man page is made from qpwcat's own --help and --version (and the
# sections in qpwcat.h2m), so that it always lists the options it has.
find_program(QPW_HELP2MAN help2man)
if(TARGET qpwcat AND QPW_HELP2MAN)
  set(QPWCAT_MAN_PAGE ${PROJECT_BINARY_DIR}/man/qpwcat.1)
  set(h2m ${PROJECT_SOURCE_DIR}/tools/qpwcat/qpwcat.h2m)
  add_custom_command(OUTPUT ${QPWCAT_MAN_PAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${QPW_HELP2MAN} --no-info --section=1 --include=${h2m}
            --version-string=${PROJECT_VERSION}
            "--name=read notebooks of the spreadsheet Quattro Pro for Windows" --output=${QPWCAT_MAN_PAGE}
            $<TARGET_FILE:qpwcat>
    DEPENDS qpwcat ${h2m}
    COMMENT "Making the man page qpwcat.1"
    VERBATIM)
  add_custom_target(qpwcat_man ALL DEPENDS ${QPWCAT_MAN_PAGE})
elseif(TARGET qpwcat)
  message(STATUS "qpwcat.1: not made (needs help2man)")
endif()

if(TARGET qpwcat)
  install(TARGETS qpwcat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/qpwcat/qpwcat.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME qpwcat COMPONENT runtime)
  if(QPWCAT_MAN_PAGE)
    install(FILES ${QPWCAT_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  endif()
endif()

# The package files name the installed places relative to themselves, so
# that `cmake --install --prefix DIR` and the .deb give working files.
set(QPW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qpwfilter)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qpwfilterConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qpwfilterConfig.cmake
  INSTALL_DESTINATION ${QPW_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qpwfilterConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qpwfilterConfig.cmake
              ${PROJECT_BINARY_DIR}/qpwfilterConfigVersion.cmake
        DESTINATION ${QPW_CMAKE_DIR} COMPONENT development)

file(RELATIVE_PATH QPW_PC_UP /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
set(QPW_PC_PREFIX "\${pcfiledir}/${QPW_PC_UP}")
foreach(pc qpwfilter qpwhost)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endforeach()

# The test installs into a temporary prefix and uses what it finds there,
# building a program with the system's plain compiler: so only in builds
# whose libraries such a program can load (not -m32, not sanitized).
find_package(Python3 COMPONENTS Interpreter)
if(TARGET qpwcat AND Python3_FOUND AND NOT CMAKE_CROSSCOMPILING
   AND NOT "${CMAKE_CXX_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}" MATCHES "-fsanitize|-m32")
  add_test(NAME install
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/install_test.py
                   --build ${PROJECT_BINARY_DIR} --work ${PROJECT_BINARY_DIR}/install-test)
endif()

# cpack -G DEB in the build folder: one package with everything above.
set(CPACK_PACKAGE_NAME qpwfilter)
set(CPACK_PACKAGE_VENDOR "the qpwfilter developers")
set(CPACK_PACKAGE_CONTACT "the qpwfilter developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "reader for notebooks of the spreadsheet Quattro Pro for Windows (.wb1, .wb2, .wb3)")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
