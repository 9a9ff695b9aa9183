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

# Runs the moved program; it must succeed and print each of the given strings.
function(run_moved args)
    execute_process(COMMAND ${moved}/bin/zirido ${args}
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

run_moved(rules "A")
# The noise print lives beside the module that was loaded: the moved tree's.
run_moved(print "(${moved}/" "/${MODULE_DIR}/vidivo.dat)")
file(REMOVE_RECURSE ${WORK_DIR})
