# zr_com_module(<target>): makes a SHARED library target an in-process server module:
# links the base classes, exports only the Dll* entry points and pulls in the base
# classes' entry points (and with them the load hook that records the instance handle).
include_guard(GLOBAL)

set(ZR_MODULE_MAP ${CMAKE_CURRENT_LIST_DIR}/module.map)

function(zr_com_module target)
    target_link_libraries(${target} PRIVATE zplatform)
    set_target_properties(${target} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON LINK_DEPENDS ${ZR_MODULE_MAP})
    target_link_options(${target} PRIVATE
        "LINKER:--version-script=${ZR_MODULE_MAP}"
        "LINKER:--undefined=DllGetClassObject"
        "LINKER:--undefined=DllCanUnloadNow"
        "LINKER:--no-undefined")
endfunction()
