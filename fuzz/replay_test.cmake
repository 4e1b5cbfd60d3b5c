# Runs each of HARNESSES on the inputs in INPUTS (both comma-separated);
# fails when one of them fails. EMULATOR (comma-separated too) runs the
# harnesses of a cross build.
string(REPLACE "," ";" harnesses "${HARNESSES}")
string(REPLACE "," ";" inputs "${INPUTS}")
string(REPLACE "," ";" emulator "${EMULATOR}")
foreach(harness ${harnesses})
  execute_process(COMMAND ${emulator} ${harness} ${inputs} RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${out}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${harness} failed (${result}):\n${err}")
  endif()
endforeach()
