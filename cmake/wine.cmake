# Tests of a Windows build run under Wine when it is installed: every test
# program goes through tests/wine/run.sh, which keeps one Wine prefix inside
# the build folder. The emulator is one generated script, as CMake passes a
# list badly to tests whose names are read at test time.
find_program(MORV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT MORV_WINE)
  find_program(MORV_WINE NAMES wine64 wine)
endif()
set(MORV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Writes SCRIPT, which runs a Windows program through tests/wine/run.sh with
# the options given.
function(morv_wine_script script)
  string(REPLACE ";" " " options "${ARGN}")
  file(WRITE ${script} "#!/bin/sh\nexec sh '${PROJECT_SOURCE_DIR}/tests/wine/run.sh' '${MORV_WINEPREFIX}' ${options} \"$@\"\n")
  file(CHMOD ${script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

if(MORV_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(MORV_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
  morv_wine_script(${MORV_WINE_RUN})
  # Unit test programs always print something: one that Wine failed to start
  # without a word is started once more.
  set(MORV_WINE_TEST ${CMAKE_BINARY_DIR}/wine-test)
  morv_wine_script(${MORV_WINE_TEST} --once-more-if-silent)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORV_WINE_TEST})
endif()
