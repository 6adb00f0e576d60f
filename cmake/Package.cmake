# The Debian packages, through CPack: nuvek (everything but the Python module)
# and, with NUVEK_PYTHON, python3-nuvek (component python). Only for a build
# of nuvek itself: a project that embeds it names and makes its own packages.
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
if(WIN32)
  # Windows: one ZIP of the programs, the manual pages as text and the README.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME nuvek-${PROJECT_VERSION}-win64)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  # bin/, man/ and the README at the top of the unpacked folder, not under usr/.
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
else()
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)
