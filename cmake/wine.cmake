# Tests of a Windows build run under Wine when it is installed: every test
# program goes through tests/wine/run.sh, which keeps one Wine prefix inside
# the build folder. The emulator is one generated script, as CMake passes a
# list badly to tests whose names are read at test time.
find_program(MORV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT MORV_WINE)
  find_program(MORV_WINE NAMES wine64 wine)
endif()
set(MORV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
if(MORV_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(MORV_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
  file(WRITE ${MORV_WINE_RUN}
       "#!/bin/sh\nexec sh '${PROJECT_SOURCE_DIR}/tests/wine/run.sh' '${MORV_WINEPREFIX}' \"$@\"\n")
  file(CHMOD ${MORV_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORV_WINE_RUN})
endif()
