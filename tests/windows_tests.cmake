# The tests of a Windows build. Windows programs run through
# CMAKE_CROSSCOMPILING_EMULATOR (Wine on Linux, see cmake/wine.cmake); the
# scripts are named by their interpreter's path, which no emulator wraps.

# A test script run with the prefix it needs; one that maps the prefix's
# drives (LOCK_DRIVES) runs alone among those that do.
function(morv_wine_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LOCK_DRIVES" "" "COMMAND")
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "MORV_WINE_RUN=${MORV_WINE_RUN};MORV_WINEPREFIX=${MORV_WINEPREFIX}")
  if(arg_LOCK_DRIVES)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_drives)
  endif()
endfunction()

# Helpers: one holds "temp.ffp" as a run holds it, the other a file or a
# folder as another program would.
add_executable(hold_temp wine/hold_temp.cc)
target_link_libraries(hold_temp PRIVATE morv_core)
add_executable(hold_open wine/hold_open.cc)
target_link_libraries(hold_open PRIVATE shell32)

if(MORV_WINE_RUN)
  # The end-to-end tables against morv.exe. Every case maps the prefix's
  # drives to its own directories, so one table runs at a time.
  file(GLOB e2e_tables CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/cases/*.py)
  file(GLOB windows_tables CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/windows/*.py)
  foreach(table ${e2e_tables} ${windows_tables})
    get_filename_component(name ${table} NAME_WE)
    morv_wine_test(wine.e2e.${name} LOCK_DRIVES COMMAND
      ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_e2e.py --backend wine
      --morv $<TARGET_FILE:morv> ${table})
  endforeach()

  # Runs at the same time, and a run against a temp.ffp held as a run holds it.
  morv_wine_test(wine.concurrent_runs LOCK_DRIVES COMMAND
    ${CMAKE_CURRENT_SOURCE_DIR}/wine/concurrent_runs_test.py
    $<TARGET_FILE:morv> $<TARGET_FILE:hold_temp>)
  # Files and the backup directory held open by another program.
  morv_wine_test(wine.held_files LOCK_DRIVES COMMAND
    ${CMAKE_CURRENT_SOURCE_DIR}/wine/held_files_test.py
    $<TARGET_FILE:morv> $<TARGET_FILE:hold_open>)
  # The console's Ctrl-C event while a run writes its files (Wine turns a
  # SIGINT into it).
  morv_wine_test(wine.interrupts LOCK_DRIVES COMMAND
    ${CMAKE_CURRENT_SOURCE_DIR}/interrupt_test.py --wine $<TARGET_FILE:morv>)
  # The help pages at a console of Wine's own, on a pseudo-terminal.
  morv_wine_test(wine.help_console COMMAND
    ${CMAKE_CURRENT_SOURCE_DIR}/wine/help_console_test.py $<TARGET_FILE:morv>)
  # A file's control characters at such a console: shown as characters.
  morv_wine_test(wine.console_text LOCK_DRIVES COMMAND
    ${CMAKE_CURRENT_SOURCE_DIR}/wine/console_text_test.py $<TARGET_FILE:morv>)
endif()

# Drives that are FAT images, made and read back by mkfs.fat and mtools.
find_program(MKFS_FAT mkfs.fat PATHS /sbin /usr/sbin)
find_program(FSCK_FAT fsck.fat PATHS /sbin /usr/sbin)
find_program(MCOPY mcopy)
if(MORV_WINE_RUN AND MKFS_FAT AND FSCK_FAT AND MCOPY)
  # The shared tables again with drive C a FAT image, checked by fsck.fat;
  # the other drives are the prefix's, as above. (Windows' own table names
  # files outside 8.3 and access rules, which no image holds, and devices of
  # the system's drive C.)
  foreach(table ${e2e_tables} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/dos_cases/devices.py)
    get_filename_component(name ${table} NAME_WE)
    morv_wine_test(wine.e2e_image.${name} LOCK_DRIVES COMMAND
      ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_e2e.py --backend wine_image
      --morv $<TARGET_FILE:morv> ${table})
  endforeach()
  morv_wine_test(wine.image_drives COMMAND
    ${CMAKE_CURRENT_SOURCE_DIR}/image_test.py $<TARGET_FILE:morv>)
  # The console's Ctrl-C event while a run writes its files inside images.
  morv_wine_test(wine.interrupts_image COMMAND
    ${CMAKE_CURRENT_SOURCE_DIR}/interrupt_test.py --wine $<TARGET_FILE:morv> --images)
endif()
