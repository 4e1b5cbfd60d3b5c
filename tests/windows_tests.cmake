# The tests of a Windows build. Windows programs run through
# CMAKE_CROSSCOMPILING_EMULATOR (Wine on Linux, see cmake/wine.cmake); the
# scripts are named by their interpreter's path, which no emulator wraps.

# The end-to-end tables against morv.exe. Every case maps the prefix's
# drives to its own directories, so one table runs at a time.
if(MORV_WINE_RUN)
  file(GLOB e2e_tables CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/cases/*.py
       ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows/*.py)
  foreach(table ${e2e_tables})
    get_filename_component(name ${table} NAME_WE)
    add_test(NAME wine.e2e.${name}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_e2e.py
              --backend wine --morv $<TARGET_FILE:morv> ${table})
    set_tests_properties(wine.e2e.${name} PROPERTIES
      RESOURCE_LOCK wine_drives
      ENVIRONMENT "MORV_WINE_RUN=${MORV_WINE_RUN};MORV_WINEPREFIX=${MORV_WINEPREFIX}")
  endforeach()
endif()

# Runs at the same time, and a run against a temp.ffp held as a run holds it.
add_executable(hold_temp wine/hold_temp.cc)
target_link_libraries(hold_temp PRIVATE morv_core)
if(MORV_WINE_RUN)
  add_test(NAME wine.concurrent_runs
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/wine/concurrent_runs_test.py
            $<TARGET_FILE:morv> $<TARGET_FILE:hold_temp>)
  set_tests_properties(wine.concurrent_runs PROPERTIES
    RESOURCE_LOCK wine_drives
    ENVIRONMENT "MORV_WINE_RUN=${MORV_WINE_RUN};MORV_WINEPREFIX=${MORV_WINEPREFIX}")
endif()

# The console's Ctrl-C event while a run writes its files (Wine turns a
# SIGINT into it).
if(MORV_WINE_RUN)
  add_test(NAME wine.interrupts
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/interrupt_test.py
            --wine $<TARGET_FILE:morv>)
  set_tests_properties(wine.interrupts PROPERTIES
    RESOURCE_LOCK wine_drives
    ENVIRONMENT "MORV_WINE_RUN=${MORV_WINE_RUN};MORV_WINEPREFIX=${MORV_WINEPREFIX}")
endif()

# The help pages at a console of Wine's own, on a pseudo-terminal.
if(MORV_WINE_RUN)
  add_test(NAME wine.help_console
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/wine/help_console_test.py
            $<TARGET_FILE:morv>)
  set_tests_properties(wine.help_console PROPERTIES
    ENVIRONMENT "MORV_WINE_RUN=${MORV_WINE_RUN};MORV_WINEPREFIX=${MORV_WINEPREFIX}")
endif()

# Drives that are FAT images, made and read back by mkfs.fat and mtools.
find_program(MKFS_FAT mkfs.fat PATHS /sbin /usr/sbin)
find_program(MCOPY mcopy)
if(MORV_WINE_RUN AND MKFS_FAT AND MCOPY)
  add_test(NAME wine.image_drives
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/image_test.py
            $<TARGET_FILE:morv>)
  set_tests_properties(wine.image_drives PROPERTIES
    ENVIRONMENT "MORV_WINE_RUN=${MORV_WINE_RUN};MORV_WINEPREFIX=${MORV_WINEPREFIX}")
endif()
