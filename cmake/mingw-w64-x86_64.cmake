# Cross-compiles for 64-bit Windows with MinGW-w64 (the -posix thread model, for
# std::thread and std::mutex).
#
#   cmake --preset windows      (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#                                 -DZR_WINDOWS_DEPS=$HOME/.cache/zirido/windows-deps)
#
# ZR_WINDOWS_DEPS is the cache that scripts/build-windows-deps.sh fills: one prefix per
# library (fftw/, sleef/), searched before the MinGW-w64 sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZR_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake)

set(CMAKE_FIND_ROOT_PATH
    ${ZR_WINDOWS_DEPS}/fftw
    ${ZR_WINDOWS_DEPS}/sleef
    /usr/${ZR_MINGW_TRIPLE})
# pkg-config looks in the same prefixes and nowhere on the build machine.
set(ENV{PKG_CONFIG_LIBDIR} "${ZR_WINDOWS_DEPS}/fftw/lib/pkgconfig:${ZR_WINDOWS_DEPS}/sleef/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# GCC cannot keep the stack 32-byte aligned on Win64, so a spilled AVX register stored
# with an aligned move faults; the assembler emits every such move as an unaligned one.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
