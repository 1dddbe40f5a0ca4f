# Test frameworks of the Windows cross build.  The portable tests are built
# with the MinGW compiler and run under Wine (Debian's wine64), so file
# names, line ends and number formats are checked on the platform the hosts
# use.  Included by the top-level CMakeLists in place of find_package(GTest).
#
# - GoogleTest is built from the Debian source package (libgtest-dev ships
#   it in /usr/src/googletest) with the cross compiler.
# - Test programs are linked statically, so they need no MinGW DLL beside
#   them; the plug-ins already are (cmake/Plugin.cmake).
# - Wine runs each test program as its emulator, with a prefix inside the
#   build folder and its own messages silenced.  Test discovery runs when
#   ctest runs, not at build time, so building needs no Wine.
# - No benchmarks: Google Benchmark has no Windows package here.
set(SEALFLOW_BENCHMARKS OFF CACHE BOOL "Build the Google Benchmark programs" FORCE)

# GoogleTest's project also enables C: the same cross toolchain's C compiler.
if(NOT CMAKE_C_COMPILER)
  string(REGEX REPLACE "g\\+\\+(-[a-z]+)?$" "gcc\\1" CMAKE_C_COMPILER "${CMAKE_CXX_COMPILER}")
endif()
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main gmock gmock_main)
  # Their sources are not ours: no warnings as errors for them.
  target_compile_options(${target} PRIVATE -w)
endforeach()

string(APPEND CMAKE_EXE_LINKER_FLAGS " -static -static-libgcc -static-libstdc++")

find_program(SEALFLOW_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/bin NO_DEFAULT_PATH)
if(SEALFLOW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all ${SEALFLOW_WINE})
else()
  message(WARNING "wine64 not found: the Windows tests are built but cannot run here")
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# The host driver (host/) is a program of the build machine; only its
# plug-in loader is part of the Windows build (tests/CMakeLists.txt leaves
# the rest out).  Its header-only packages are still looked up when host/ is
# configured, so they are found where the build machine keeps them.
foreach(package tomlplusplus CLI11)
  foreach(dir /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/${package} /usr/share/cmake/${package})
    if(NOT ${package}_DIR AND EXISTS ${dir})
      set(${package}_DIR ${dir})
    endif()
  endforeach()
endforeach()
