# Cross-compiles for Windows with Debian's MinGW-w64 (x86_64, posix threads:
# g++-mingw-w64-x86-64-posix). GoogleTest is built from /usr/src/googletest with the same compiler.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VYX_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
