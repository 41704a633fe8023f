# The Windows build's libraries: Crypto++ and libdeflate built for mingw by
# scripts/setup-windows.sh, the header-only libraries it copies beside them,
# and GoogleTest compiled here from Debian's googletest sources. Everything is
# linked statically (the C++ runtime too): pellum.dll and the programs need
# no other DLL than the system's.
set(prefix ${TARNWELL_MINGW_PREFIX})
if(NOT EXISTS ${prefix}/lib/libcryptopp.a OR NOT EXISTS ${prefix}/lib/libdeflate.a)
  message(FATAL_ERROR "No mingw libraries in ${prefix}: run scripts/setup-windows.sh first")
endif()
add_library(PkgConfig::CRYPTOPP STATIC IMPORTED)
# Built without assembler: its users must see the same configuration (the
# hash classes' layout depends on it).
set_target_properties(PkgConfig::CRYPTOPP PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libcryptopp.a
  INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include INTERFACE_COMPILE_DEFINITIONS CRYPTOPP_DISABLE_ASM)
add_library(PkgConfig::LIBDEFLATE STATIC IMPORTED)
set_target_properties(PkgConfig::LIBDEFLATE PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libdeflate.a
  INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)

add_link_options(-static)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

if(TARNWELL_BUILD_TESTS)
  enable_testing()
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gmock gtest_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
