# Installation: the tool, the static library with its headers, a CMake package
# (find_package(nuvek CONFIG) gives nuvek::nuvek), a pkg-config file, the man
# page, and a Debian package through CPack; with NUVEK_PYTHON, the Python
# module as a second Debian package, python3-nuvek (component python).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS nuvek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS nuvek_lib EXPORT nuvekTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(subsystem profile dsp score)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${subsystem}/include/nuvek DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/generated/include/nuvek/Version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nuvek)

set(configDir ${CMAKE_INSTALL_LIBDIR}/cmake/nuvek)
install(EXPORT nuvekTargets NAMESPACE nuvek:: DESTINATION ${configDir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/nuvekConfig.cmake.in
  ${PROJECT_BINARY_DIR}/nuvekConfig.cmake INSTALL_DESTINATION ${configDir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/nuvekConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/nuvekConfig.cmake ${PROJECT_BINARY_DIR}/nuvekConfigVersion.cmake
  DESTINATION ${configDir})

# Relocatable: the prefix is found from where the .pc file lies.
file(RELATIVE_PATH NUVEK_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${PROJECT_SOURCE_DIR}/cmake/nuvek.pc.in ${PROJECT_BINARY_DIR}/nuvek.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/nuvek.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/man/nuvek.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME nuvek)
set(CPACK_PACKAGE_VENDOR "nuvek developers")
set(CPACK_PACKAGE_CONTACT "nuvek developers <nuvek@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Reduces a measured surface profile to one score")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# One .deb per component: nuvek (everything but the Python module) and python3-nuvek.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_NUVEK_PACKAGE_NAME nuvek)
set(CPACK_COMPONENTS_ALL nuvek)
if(NUVEK_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-nuvek)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The extension is built for this interpreter's ABI only.
  math(EXPR nuvekNextMinor "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}), python3 (<< ${Python_VERSION_MAJOR}.${nuvekNextMinor}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-matplotlib)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION "The Python module nuvek: import nuvek gives the scores of the nuvek tool, bit for bit, and every stage
of the analysis as NumPy arrays; nuvek.plot draws them with matplotlib.")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
