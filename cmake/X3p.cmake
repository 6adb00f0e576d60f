# X3P files need a zip reader (and zlib, which inflates the point data), an
# XML parser that loads no external entities and an MD5 (Debian: libzip-dev,
# which brings zlib1g-dev, libpugixml-dev libssl-dev, and pkg-config).
# Without them the library reads the other formats, and asking for X3P says
# it was not built. A static libnuvek.a passes them on to whoever links it:
# the CMake package finds them again (nuvekConfig.cmake) and the pkg-config
# file lists them. libzip is found through pkg-config: Debian's CMake package
# of it fails without its command-line tools.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(NUVEK_LIBZIP QUIET IMPORTED_TARGET libzip>=1.5)
endif()
find_package(ZLIB QUIET)
find_package(pugixml 1.9 CONFIG QUIET)
find_package(OpenSSL 1.1 QUIET COMPONENTS Crypto)
set(NUVEK_X3P_DEPENDENCIES "")
set(NUVEK_PC_REQUIRES_PRIVATE "")
if(NUVEK_LIBZIP_FOUND AND ZLIB_FOUND AND pugixml_FOUND AND OpenSSL_FOUND)
  # profile/formats/ reads the archives; the one library passes them on.
  set(NUVEK_HAVE_X3P ON)
  set(NUVEK_X3P_DEPENDENCIES "find_dependency(PkgConfig)\npkg_check_modules(NUVEK_LIBZIP REQUIRED QUIET IMPORTED_TARGET libzip>=1.5)\nfind_dependency(ZLIB)\nfind_dependency(pugixml CONFIG)\nfind_dependency(OpenSSL COMPONENTS Crypto)")
  set(NUVEK_PC_REQUIRES_PRIVATE "libzip zlib pugixml libcrypto")
else()
  set(NUVEK_HAVE_X3P OFF)
  # A cross build's sysroot seldom has them; anywhere else their absence is worth a warning.
  if(CMAKE_CROSSCOMPILING)
    set(nuvekX3pNotice STATUS)
  else()
    set(nuvekX3pNotice WARNING)
  endif()
  message(${nuvekX3pNotice}
    "libzip, zlib, pugixml or OpenSSL not found (Debian: pkg-config libzip-dev libpugixml-dev libssl-dev): X3P files are not read")
endif()
