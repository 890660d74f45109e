# Shared by the MinGW-w64 toolchain files, which set CMAKE_SYSTEM_PROCESSOR and VYX_MINGW_TRIPLET
# first.
set(CMAKE_SYSTEM_NAME Windows)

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
