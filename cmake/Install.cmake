# Installation: the tool, the static library with its headers, a CMake package
# (find_package(nuvek CONFIG) gives nuvek::nuvek), a pkg-config file and the
# man page. The Debian packages are cmake/Package.cmake's.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS nuvek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS nuvek_lib EXPORT nuvekTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/nuvek DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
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
# Windows has no man: the pages as plain text (groff, Debian: groff-base), and the README.
if(WIN32)
  find_program(NUVEK_GROFF groff)
  if(NUVEK_GROFF)
    set(nuvekPagesAsText "")
    foreach(page nuvek nuvek-batch nuvek-explain)
      set(text ${PROJECT_BINARY_DIR}/man-text/${page}.txt)
      add_custom_command(OUTPUT ${text}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man-text
        COMMAND ${NUVEK_GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/man/${page}.1 > ${text}
        DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.1 VERBATIM)
      list(APPEND nuvekPagesAsText ${text})
    endforeach()
    add_custom_target(nuvek_man_text ALL DEPENDS ${nuvekPagesAsText})
    install(FILES ${nuvekPagesAsText} DESTINATION man)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
endif()
