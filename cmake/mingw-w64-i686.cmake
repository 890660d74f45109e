# Cross-compiles for Windows with Debian's MinGW-w64 (i686, posix threads:
# g++-mingw-w64-i686-posix). GoogleTest is built from /usr/src/googletest with the same compiler.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VYX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
