# Directories of the installed tree (GNUInstallDirs), fixed before any
# package's config module includes GNUInstallDirs with its own defaults. On a
# multiarch system (Debian) the library directory is lib/<multiarch> for every
# prefix, as debhelper passes it; GNUInstallDirs alone picks it only for /usr.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
