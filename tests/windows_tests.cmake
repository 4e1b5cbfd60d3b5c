# The tests of a Windows build. Test programs run through
# CMAKE_CROSSCOMPILING_EMULATOR (Wine on Linux, see cmake/wine.cmake).
