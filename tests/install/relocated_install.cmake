# Installs the build into a fresh prefix, moves the prefix elsewhere and runs the program
# from its new place: it must start (its shared libraries are found relative to it) and
# load the filter module from the moved tree, not from the build tree.
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DMODULE_DIR=<lib/zirido> -P <this>
foreach(var BUILD_DIR WORK_DIR MODULE_DIR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(staged ${WORK_DIR}/staged)
set(moved ${WORK_DIR}/moved)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staged}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install failed (${rc}):\n${out}")
endif()
file(RENAME ${staged} ${moved})

# Runs a program (by default the moved one); it must succeed and print each of the given
# strings. PROGRAM and ENVIRONMENT ("NAME=value") may be set by the caller.
function(run_moved args)
    if(NOT PROGRAM)
        set(PROGRAM ${moved}/bin/zirido)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ENVIRONMENT} ${PROGRAM} ${args}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "zirido ${args} from the moved tree failed (${rc}):\n${out}${err}")
    endif()
    foreach(expected IN LISTS ARGN)
        string(FIND "${out}" "${expected}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "zirido ${args}: expected '${expected}' in:\n${out}")
        endif()
    endforeach()
endfunction()

# The user's own folders, private to this test.
set(ENVIRONMENT XDG_DATA_HOME=${WORK_DIR}/data XDG_CACHE_HOME=${WORK_DIR}/cache)
run_moved(rules "A")
# The module loaded is the moved tree's.
run_moved(--version "module: ${moved}/${MODULE_DIR}/voruziR4.so")
if(NOT EXISTS ${moved}/${MODULE_DIR}/zirido-plot.so)
    message(FATAL_ERROR "the drawing library is not installed beside the module")
endif()
if(NOT EXISTS ${moved}/share/man/man1/zirido.1)
    message(FATAL_ERROR "the manual page is not installed in share/man/man1")
endif()

# A program copied next to a module (and the library it needs) loads that module.
set(copied ${WORK_DIR}/copied)
file(MAKE_DIRECTORY ${copied})
file(COPY ${moved}/bin/zirido ${moved}/${MODULE_DIR}/voruziR4.so ${moved}/${MODULE_DIR}/libzwin.so
     DESTINATION ${copied})
set(PROGRAM ${copied}/zirido)
run_moved(--version "module: ${copied}/voruziR4.so")

# ZIRIDO_MODULE names the module when --module does not; --module still comes first.
set(PROGRAM ${moved}/bin/zirido)
set(ENVIRONMENT XDG_DATA_HOME=${WORK_DIR}/data XDG_CACHE_HOME=${WORK_DIR}/cache
                ZIRIDO_MODULE=${copied}/voruziR4.so)
run_moved(--version "module: ${copied}/voruziR4.so")
run_moved("--version;--module;${moved}/${MODULE_DIR}/voruziR4.so"
          "module: ${moved}/${MODULE_DIR}/voruziR4.so")
file(REMOVE_RECURSE ${WORK_DIR})
