# Cross-compiles for Windows with Debian's MinGW-w64 (x86_64, posix threads:
# g++-mingw-w64-x86-64-posix). GoogleTest is built from /usr/src/googletest with the same compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VYX_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VYX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VYX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VYX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VYX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime libraries go into each executable, so that Wine or Windows needs no MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
