# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -P InstallCheck.cmake
#
# Installs the build into a fresh prefix under WORK_DIR, checks the layout
# (bin/sealhost, the nine plug-ins in lib/sealflow/plugins) and runs the
# installed `sealhost list` from another working directory, on its own and
# on the installed plug-in folder.
set(prefix ${WORK_DIR}/prefix)
set(elsewhere ${WORK_DIR}/elsewhere)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${elsewhere})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE code OUTPUT_QUIET)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${code}")
endif()

foreach(plugin barrierflux crackgrid plumefield dissolvtab rhotab leakwriter sitewriter porewriter layerwriter)
  if(NOT EXISTS ${prefix}/lib/sealflow/plugins/${plugin}.so)
    message(FATAL_ERROR "not installed: lib/sealflow/plugins/${plugin}.so")
  endif()
endforeach()
if(NOT EXISTS ${prefix}/share/sealflow/examples/scenario.toml)
  message(FATAL_ERROR "not installed: share/sealflow/examples/scenario.toml, which `sealhost run --help` names")
endif()
file(GLOB installed RELATIVE ${prefix} ${prefix}/lib/sealflow/plugins/*)
list(LENGTH installed count)
if(NOT count EQUAL 9)
  message(FATAL_ERROR "lib/sealflow/plugins holds ${count} files, not the nine plug-ins: ${installed}")
endif()

foreach(plugins_option "" "--plugins=${prefix}/lib/sealflow/plugins")
  execute_process(COMMAND ${prefix}/bin/sealhost ${plugins_option} list WORKING_DIRECTORY ${elsewhere}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "installed sealhost ${plugins_option} list exited ${code}:\n${out}${err}")
  endif()
  # The installed driver finds the installed plug-ins, not the build's.
  if(NOT out MATCHES "plug-ins in ${prefix}/lib/sealflow/plugins")
    message(FATAL_ERROR "installed sealhost ${plugins_option} list used other plug-ins:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
