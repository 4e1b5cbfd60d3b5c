# The preview's diffs use the header-only dtl library (Debian: libdtl-dev),
# taken from the build machine also when cross-compiling. Only dtl's own
# headers are copied into the build and put on the include path, never the
# rest of the directory that holds them (a cross build must not see the
# build machine's system headers).
find_path(DTL_INCLUDE_DIR dtl/dtl.hpp HINTS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT DTL_INCLUDE_DIR)
  message(FATAL_ERROR "dtl/dtl.hpp not found: install libdtl-dev")
endif()
set(MORV_DTL_INCLUDE ${CMAKE_BINARY_DIR}/dtl-include)
file(COPY ${DTL_INCLUDE_DIR}/dtl DESTINATION ${MORV_DTL_INCLUDE})

# Puts the copy of dtl on target's include path.
function(morv_use_dtl target)
  target_include_directories(${target} SYSTEM PRIVATE ${MORV_DTL_INCLUDE})
endfunction()
