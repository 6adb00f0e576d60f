# The library is built floor by floor, each floor one target that names the
# floors beneath it. A floor's sources see, by path from the project root,
# only the headers of its own folder, of the floors it names, and the public
# headers of those floors: an include that climbs a floor finds no file and
# fails to compile. Each target gets a folder of links for that,
# build/floors/<target>/, mirroring the source tree.
#
# The floors are object libraries; nuvek_lib (libnuvek.a, nuvek::nuvek) is
# the one archive of all of them that callers link.

set(NUVEK_FLOOR_TARGETS "" CACHE INTERNAL "")
set(NUVEK_PUBLIC_HEADERS_PLACED "" CACHE INTERNAL "")

# nuvek_stage(<target> <folder> [<public header names...>]): the headers
# of <folder> (relative to the project root, not its subfolders) and the
# public headers named, seen by <target> and by whatever links it.
function(nuvek_stage target folder)
  set(stage ${PROJECT_BINARY_DIR}/floors/${target})
  file(REMOVE_RECURSE ${stage})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  foreach(header ${headers})
    get_filename_component(dir ${stage}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${stage}/${header} COPY_ON_ERROR SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${stage}/nuvek)
  foreach(header ${ARGN})
    set(path ${PROJECT_SOURCE_DIR}/include/nuvek/${header})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${target} names a public header that does not exist: include/nuvek/${header}")
    endif()
    file(CREATE_LINK ${path} ${stage}/nuvek/${header} COPY_ON_ERROR SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${stage})
endfunction()

# nuvek_floor(<target> FOLDER <dir> SOURCES <files...> [PUBLIC_HEADERS <names...>] [BELOW <targets...>])
# FOLDER is relative to the project root; SOURCES to the calling folder;
# PUBLIC_HEADERS are names in include/nuvek/.
function(nuvek_floor target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "SOURCES;PUBLIC_HEADERS;BELOW")
  add_library(${target} OBJECT ${arg_SOURCES})
  nuvek_stage(${target} ${arg_FOLDER} ${arg_PUBLIC_HEADERS})
  set(placed ${NUVEK_PUBLIC_HEADERS_PLACED} ${arg_PUBLIC_HEADERS})
  set(NUVEK_PUBLIC_HEADERS_PLACED "${placed}" CACHE INTERNAL "")
  target_link_libraries(${target} PUBLIC ${arg_BELOW})
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(NUVEK_PYTHON)
    # The Python module is a shared object that takes the archive in.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  set(floors ${NUVEK_FLOOR_TARGETS} ${target})
  set(NUVEK_FLOOR_TARGETS "${floors}" CACHE INTERNAL "")
endfunction()

# Every public header belongs to exactly one floor.
function(nuvek_check_public_headers)
  file(GLOB all CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/include/nuvek ${PROJECT_SOURCE_DIR}/include/nuvek/*.h)
  foreach(header ${all})
    list(FIND NUVEK_PUBLIC_HEADERS_PLACED ${header} at)
    if(at EQUAL -1)
      message(FATAL_ERROR "include/nuvek/${header} belongs to no floor: name it in a floor's PUBLIC_HEADERS")
    endif()
  endforeach()
endfunction()

# A front end's or test's sources see the headers of the floors named, as
# the floors above them do, and link the one library.
function(nuvek_sees target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "")
  foreach(floor ${arg_UNPARSED_ARGUMENTS})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${floor},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${floor},INTERFACE_COMPILE_DEFINITIONS>)
  endforeach()
  target_link_libraries(${target} PRIVATE nuvek_lib)
endfunction()

# A front end's library over the one library: its folder's headers by path
# (app/..., batch/rows/...), for it and for whatever links it.
function(nuvek_front_end target folder)
  nuvek_stage(${target} ${folder})
  target_link_libraries(${target} PUBLIC nuvek_lib)
endfunction()
