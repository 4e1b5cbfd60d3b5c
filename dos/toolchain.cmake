# 16-bit real-mode DOS with clang: code for a 386 in 16-bit segments,
# linked by LLVM's lld into a small-model image (see morv.ld). lld folds
# functions whose code is the same (template instances that differ only in
# a pointer type), which gives back 1.5 KB of the 64 KB code segment.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(CMAKE_LINKER NAMES ld.lld ld.lld-14 REQUIRED)
find_program(CMAKE_OBJCOPY objcopy REQUIRED)
find_program(CMAKE_NM nm REQUIRED)
# The program's objects are LLVM bitcode (-flto), which llvm-nm reads.
find_program(MORV_DOS_LLVM_NM NAMES llvm-nm llvm-nm-14 REQUIRED)

set(dos_arch_flags "-m16 -march=i386")
set(CMAKE_CXX_FLAGS_INIT "${dos_arch_flags} -Oz -mregparm=3 -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie -fno-stack-protector -fno-threadsafe-statics -ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "${dos_arch_flags} -nostdinc")

# The headers MORV.EXE is compiled against, and no others: the compiler
# searches none of its own (-nostdinc), so a newer GCC or anything in
# /usr/local changes nothing. The C++ library's headers are used in their
# 32-bit form; there is no compiled C++ library (runtime/libstdcxx_config.h),
# and the C library's headers are there only because the C++ library's
# include them.
set(MORV_DOS_GCC_VERSION 12 CACHE STRING "GCC version of the C++ library headers")
set(MORV_DOS_MULTIARCH x86_64-linux-gnu CACHE STRING
    "Multiarch folder of the build machine's C and 32-bit C++ headers")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
                OUTPUT_VARIABLE clang_resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
set(dos_gcc ${MORV_DOS_GCC_VERSION})
set(dos_multiarch /usr/include/${MORV_DOS_MULTIARCH})
set(MORV_DOS_INCLUDE_DIRS
  /usr/include/c++/${dos_gcc}         # libstdc++-${dos_gcc}-dev
  ${dos_multiarch}/c++/${dos_gcc}/32  # lib32stdc++-${dos_gcc}-dev
  ${clang_resource_dir}/include       # clang's own (stddef.h, stdint.h)
  ${dos_multiarch}                    # libc6-dev, libc6-dev-i386
  /usr/include                        # libc6-dev, linux-libc-dev
)
foreach(dir ${MORV_DOS_INCLUDE_DIRS})
  if(NOT IS_DIRECTORY ${dir})
    message(FATAL_ERROR "${dir} not found: install the package named beside it "
                        "in dos/toolchain.cmake")
  endif()
endforeach()
string(APPEND CMAKE_CXX_FLAGS_INIT " -nostdinc")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${MORV_DOS_INCLUDE_DIRS})
