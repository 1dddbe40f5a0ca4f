# sealflow_add_plugin(<name> ENTRY <symbol> SOURCES <files...> [LIBS <targets...>])
#
# Builds <name> as a loadable module named exactly <name>.so / <name>.dll in
# build/plugins/, exporting the one entry <symbol> and nothing else.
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
  set_property(GLOBAL APPEND PROPERTY SEALFLOW_PLUGINS ${name})
endfunction()
