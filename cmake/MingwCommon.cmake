# What both MinGW-w64 toolchain files share (included by them after they set
# ZR_MINGW_TRIPLE): the -posix compilers, the dependency cache, the search roots' modes and
# the static run time.
set(CMAKE_C_COMPILER ${ZR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZR_MINGW_TRIPLE}-windres)
# The modules are linked with their symbols (the instruction scan reads them) and copied
# stripped next to their siblings.
set(ZR_MINGW_STRIP ${ZR_MINGW_TRIPLE}-strip)

if(NOT DEFINED ZR_WINDOWS_DEPS AND DEFINED ENV{ZR_WINDOWS_DEPS})
    set(ZR_WINDOWS_DEPS "$ENV{ZR_WINDOWS_DEPS}")
endif()
if(NOT DEFINED ZR_WINDOWS_DEPS AND DEFINED ENV{HOME})
    set(ZR_WINDOWS_DEPS "$ENV{HOME}/.cache/zirido/windows-deps")
endif()
set(ZR_WINDOWS_DEPS "${ZR_WINDOWS_DEPS}" CACHE PATH
    "Cache of Windows libraries built by scripts/build-windows-deps.sh")
# try_compile projects run this file again without the cache: hand the value on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZR_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A module must load on a machine without MinGW's run-time DLLs: link libgcc, libstdc++
# and winpthread into every DLL and program. -static alone catches winpthread, which the
# driver adds after the user's libraries; the system DLLs still come through their
# import libraries, which are ordinary archives.
set(ZR_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${ZR_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${ZR_MINGW_STATIC_RUNTIME}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ZR_MINGW_STATIC_RUNTIME}")
