# GoogleTest for a cross build, compiled from the sources that Debian's
# googletest package installs in /usr/src/googletest.
set(MORV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${MORV_GTEST_SOURCE}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${MORV_GTEST_SOURCE}: "
                      "install googletest or set MORV_GTEST_SOURCE")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${MORV_GTEST_SOURCE}/googletest
                 ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest is built without this project's warnings-as-errors.
foreach(target gtest gtest_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()
add_library(GTest::gtest ALIAS gtest)
add_library(GTest::gtest_main ALIAS gtest_main)
