# Cross-compiles for 64-bit Windows with MinGW-w64 (the -posix thread model, for
# std::thread and std::mutex).
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DZR_WINDOWS_DEPS=$HOME/.cache/zirido/windows-deps
#
# ZR_WINDOWS_DEPS is the cache that scripts/build-windows-deps.sh fills: one prefix per
# library (fftw/, sleef/), searched before the MinGW-w64 sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZR_MINGW_TRIPLE}-windres)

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

set(CMAKE_FIND_ROOT_PATH
    ${ZR_WINDOWS_DEPS}/fftw
    ${ZR_WINDOWS_DEPS}/sleef
    /usr/${ZR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks in the same prefixes and nowhere on the build machine.
set(ENV{PKG_CONFIG_LIBDIR} "${ZR_WINDOWS_DEPS}/fftw/lib/pkgconfig:${ZR_WINDOWS_DEPS}/sleef/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# GCC cannot keep the stack 32-byte aligned on Win64, so a spilled AVX register stored
# with an aligned move faults; the assembler emits every such move as an unaligned one.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# A module must load on a machine without MinGW's run-time DLLs: link libgcc, libstdc++
# and winpthread into every DLL and program. -static alone catches winpthread, which the
# driver adds after the user's libraries; the system DLLs still come through their
# import libraries, which are ordinary archives.
set(ZR_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${ZR_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${ZR_MINGW_STATIC_RUNTIME}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ZR_MINGW_STATIC_RUNTIME}")
