# 16-bit real-mode DOS with clang: code for a 386 in 16-bit segments,
# linked by GNU ld into a small-model image (see morv.ld).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(CMAKE_LINKER ld REQUIRED)
find_program(CMAKE_OBJCOPY objcopy REQUIRED)
find_program(CMAKE_NM nm REQUIRED)

set(dos_arch_flags "-m16 -march=i386")
set(CMAKE_CXX_FLAGS_INIT "${dos_arch_flags} -Oz -mregparm=3 -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie -fno-stack-protector -fno-threadsafe-statics -ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "${dos_arch_flags}")
# The 32-bit C++ library headers (lib32stdc++-12-dev) find the C headers'
# multiarch folder last.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES /usr/include/x86_64-linux-gnu)
