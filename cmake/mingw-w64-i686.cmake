# Cross-compiles for 32-bit Windows with MinGW-w64 (the -posix thread model), for one
# processor: ZR_X86_CPU is pentium3 (SSE) or pentium4 (SSE2). Everything in the build, the
# base classes, the filter and the run time's inline code, is compiled for that processor
# with SSE arithmetic, and links the 32-bit FFTW (built for the Pentium III, whose SSE
# kernels are what either processor runs in single precision).
#
#   cmake --preset windows-x86-pentium3     (or windows-x86-pentium4)
#
# ZR_WINDOWS_DEPS is the cache that scripts/build-windows-deps.sh fills; the 32-bit FFTW
# lives in fftw-x86/. SLEEF is not built for 32-bit Windows: the
# perceptual model takes the portable vector maths there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZR_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwCommon.cmake)

if(NOT DEFINED ZR_X86_CPU AND DEFINED ENV{ZR_X86_CPU})
    set(ZR_X86_CPU "$ENV{ZR_X86_CPU}")
endif()
if(NOT ZR_X86_CPU MATCHES "^(pentium3|pentium4)$")
    message(FATAL_ERROR "ZR_X86_CPU must be pentium3 or pentium4 (is '${ZR_X86_CPU}')")
endif()
set(ZR_X86_CPU "${ZR_X86_CPU}" CACHE STRING "Processor of the 32-bit build")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZR_X86_CPU)

set(CMAKE_FIND_ROOT_PATH ${ZR_WINDOWS_DEPS}/fftw-x86 /usr/${ZR_MINGW_TRIPLE})
set(ENV{PKG_CONFIG_LIBDIR} "${ZR_WINDOWS_DEPS}/fftw-x86/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# A host may call in with the stack aligned to 4 bytes only: GCC's default for this target
# realigns where a function needs more, so no flag is needed for that.
set(CMAKE_C_FLAGS_INIT "-march=${ZR_X86_CPU} -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-march=${ZR_X86_CPU} -mfpmath=sse")
# The .def file names the server entry points undecorated; their stdcall symbols carry
# the argument size (DllGetClassObject@12): let the linker match them up.
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,--enable-stdcall-fixup")
