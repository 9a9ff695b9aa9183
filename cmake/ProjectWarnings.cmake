# Warnings of the project's own targets: set per target rather than globally, so that a
# target can be held to more where its code allows, and as errors (ZR_WERROR, on by
# default) so that a warning stops the build where it appears instead of scrolling past.
include_guard(GLOBAL)

# zr_project_warnings(<target>): the warnings every project target compiles with.
function(zr_project_warnings target)
    # C and C++ only: a module's resource script goes through the resource compiler.
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra>"
        "$<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<BOOL:${ZR_WERROR}>>:-Werror>")
endfunction()

# zr_strict_warnings(<target>): shadowing and lossy conversions on top, for the code that
# is kept clean under them.
# Clang's -Wconversion also takes in sign conversions, which GCC's leaves out for C++: both
# compilers check the same set.
function(zr_strict_warnings target)
    target_compile_options(${target} PRIVATE -Wshadow ${ARGN}
                           $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>)
endfunction()

# zr_apply_project_warnings(<dir>): zr_project_warnings for every target that <dir> and
# the directories below it build, whoever added the target.
function(zr_apply_project_warnings dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            zr_project_warnings(${t})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        zr_apply_project_warnings(${sub})
    endforeach()
endfunction()
