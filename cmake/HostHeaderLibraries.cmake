# CLI11 and nlohmann-json are header-only and plain C++: a cross build for
# Windows uses the build machine's (Debian: libcli11-dev nlohmann-json3-dev),
# which its sysroot lacks. Their folders alone are laid under a prefix of the
# build tree with their CMake packages, so that no other host header is seen.
set(nuvekHostPrefix ${PROJECT_BINARY_DIR}/host-header-libraries)
foreach(library CLI:CLI11 nlohmann:nlohmann_json)
  string(REPLACE ":" ";" parts ${library})
  list(GET parts 0 headers)
  list(GET parts 1 package)
  if(EXISTS /usr/include/${headers} AND EXISTS /usr/share/cmake/${package})
    file(MAKE_DIRECTORY ${nuvekHostPrefix}/include ${nuvekHostPrefix}/share/cmake)
    file(CREATE_LINK /usr/include/${headers} ${nuvekHostPrefix}/include/${headers} SYMBOLIC)
    file(COPY /usr/share/cmake/${package} DESTINATION ${nuvekHostPrefix}/share/cmake)
    set(${package}_DIR ${nuvekHostPrefix}/share/cmake/${package} CACHE PATH "" FORCE)
  endif()
endforeach()
