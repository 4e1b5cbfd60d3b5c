# cmake -DMORV=<binary> -DDRIVE=<drive C> -DJOB=<format file> -P show_preview.cmake
# Shows what `morv --dry-run` would do to the drive, before the real run.
# A morv without the preview takes the option for a call for help; then
# this says so instead of showing the help pages.

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env MORV_DRIVE_C=${DRIVE} ${MORV} --dry-run ${JOB}
  WORKING_DIRECTORY ${DRIVE}
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE preview
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(preview MATCHES "^\nMorvane ")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "morv --dry-run ${JOB}:")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${preview}${errors}")
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "(this morv has no preview)")
endif()
