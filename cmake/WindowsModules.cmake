# The two modules as Windows DLLs (included from the top-level list when cross-compiling
# with cmake/mingw-w64-x86_64.cmake or cmake/mingw-w64-i686.cmake): the filter's sources
# over the system headers, the resources compiled by the resource compiler from the same
# script the Linux build embeds, only the four server entry points exported
# (platform/module.def), and everything but the system DLLs linked in.
#
# Each module is linked with its symbols into the build tree's bin/ (the instruction scan of
# scripts/check-windows-dlls.sh reads them there) and copied stripped to ZR_WINDOWS_OUT,
# the directory of one processor architecture (build-windows/x64, build-windows/x86), with
# the test programs in its tests/.
enable_language(RC)
set(ZR_WINDOWS_OUT "${CMAKE_BINARY_DIR}/out" CACHE PATH
    "Where the stripped modules and the test programs go")

foreach(b IN LISTS ZR_BUILDS)
    string(TOLOWER ${b} lb)
    add_library(${ZR_MODULE_${b}} SHARED
        src/host/module/exports.cpp
        src/host/module/templates.cpp
        src/resources/vidivo.rc
        platform/module.def)
    target_link_libraries(${ZR_MODULE_${b}} PRIVATE zfilter_${lb})
    # The resource script finds its bitmap beside itself.
    target_include_directories(${ZR_MODULE_${b}} PRIVATE src/resources)
    # The entry points live in the static base classes: pull them in.
    target_link_options(${ZR_MODULE_${b}} PRIVATE
        "LINKER:--undefined=DllGetClassObject" "LINKER:--undefined=DllCanUnloadNow")
    set_target_properties(${ZR_MODULE_${b}} PROPERTIES PREFIX "" IMPORT_PREFIX ""
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    # What is delivered carries no symbol table.
    add_custom_command(TARGET ${ZR_MODULE_${b}} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ZR_WINDOWS_OUT}
        COMMAND ${ZR_MINGW_STRIP} --strip-all -o ${ZR_WINDOWS_OUT}/${ZR_MODULE_${b}}.dll
                $<TARGET_FILE:${ZR_MODULE_${b}}>
        VERBATIM)
endforeach()

zr_apply_project_warnings(${CMAKE_CURRENT_SOURCE_DIR})

# The programs that run the DLLs in real graphs under Wine.
add_subdirectory(tests/windows)
