# sealflow_add_plugin(<name> ENTRY <symbol> SOURCES <files...> [LIBS <targets...>])
#
# Builds <name> as a loadable module named exactly <name>.so / <name>.dll in
# build/plugins/, exporting the one entry <symbol> and nothing else, and
# installs it into <prefix>/lib/sealflow/plugins.
function(sealflow_add_plugin name)
  cmake_parse_arguments(PLUGIN "" "ENTRY" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${PLUGIN_SOURCES})
  target_link_libraries(${name} PRIVATE entryframe ${PLUGIN_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${SEALFLOW_PLUGIN_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${SEALFLOW_PLUGIN_DIR})
  if(WIN32)
    # Self-contained DLLs: the host needs no MinGW runtime beside them.
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  else()
    # Template code from the standard headers carries default visibility, so
    # a version script is what keeps the dynamic symbol table to the entry.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    file(WRITE ${script} "{\n  global: ${PLUGIN_ENTRY};\n  local: *;\n};\n")
    target_link_options(${name} PRIVATE -Wl,--version-script=${script})
    if(NOT SEALFLOW_SANITIZE)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
  # Installed beside the driver's bin/, where it looks for them.
  install(TARGETS ${name} LIBRARY DESTINATION lib/sealflow/plugins)
  set_property(GLOBAL APPEND PROPERTY SEALFLOW_PLUGINS ${name})
endfunction()

# sealflow_add_test(<name> SOURCES <files...> [LIBS <targets...>] [PLUGINS <plug-ins...>])
#
# A GoogleTest program beside its library, registered with CTest under the
# prefix "<folder>.".  It may load plug-ins as a host does (pluginhost, the
# plug-in folder in SEALFLOW_PLUGIN_DIR) and read fixtures next to its
# sources (SEALFLOW_SOURCE_DIR); PLUGINS are built before it.
function(sealflow_add_test name)
  cmake_parse_arguments(TEST "" "" "SOURCES;LIBS;PLUGINS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  add_executable(${name} ${TEST_SOURCES})
  target_link_libraries(${name} PRIVATE ${TEST_LIBS} pluginhost GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE SEALFLOW_PLUGIN_DIR="${SEALFLOW_PLUGIN_DIR}"
                                             SEALFLOW_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(TEST_PLUGINS)
    add_dependencies(${name} ${TEST_PLUGINS})
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${folder}.")
endfunction()

# sealflow_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# A Google Benchmark program, built when SEALFLOW_BENCHMARKS is on.
function(sealflow_add_benchmark name)
  cmake_parse_arguments(BENCH "" "" "SOURCES;LIBS" ${ARGN})
  if(SEALFLOW_BENCHMARKS)
    add_executable(${name} ${BENCH_SOURCES})
    target_link_libraries(${name} PRIVATE ${BENCH_LIBS} benchmark::benchmark_main)
  endif()
endfunction()
