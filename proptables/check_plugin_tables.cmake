# Checks that a built plug-in holds exactly one of the five property tables.
#   cmake -DNM=<nm> -DPLUGIN=<file> -DTABLE=<name> -DBYTES=<size> -P check_plugin_tables.cmake
# The plug-ins are not stripped, so their symbol table (nm without -D) lists
# every table linked in, with its size, although none of them is exported.
execute_process(COMMAND ${NM} -C -S ${PLUGIN} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${PLUGIN}")
endif()
set(tables brineDensityTable brineViscosityTable co2SolubilityTable co2DensityTable co2ViscosityTable)
foreach(name IN LISTS tables)
  string(REGEX MATCH "[0-9a-f]+ ([0-9a-f]+) [A-Za-z] proptables::${name}\n" line "${symbols}")
  if(name STREQUAL TABLE)
    if(NOT line)
      message(FATAL_ERROR "${PLUGIN} does not hold ${name}")
    endif()
    math(EXPR size "0x${CMAKE_MATCH_1}")
    if(NOT size EQUAL BYTES)
      message(FATAL_ERROR "${name} in ${PLUGIN} is ${size} bytes, expected ${BYTES}")
    endif()
  elseif(line)
    message(FATAL_ERROR "${PLUGIN} holds ${name} as well as ${TABLE}")
  endif()
endforeach()
message(STATUS "${PLUGIN} holds ${TABLE} (${BYTES} bytes) and no other table")
