# Embeds a module's resource script and the files it names into a generated source that
# defines g_moduleResources; the platform reads the script at run time, so no resource
# compiler is needed on Linux. The build's identity (_P4 / _P3) is left to the compiler
# that builds the generated source, which lists the symbols its script may test.
function(zr_hex_array var file)
    file(READ ${file} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    set(${var} "${hex}" PARENT_SCOPE)
endfunction()

function(zr_embed_resources output script)
    get_filename_component(dir ${script} DIRECTORY)
    zr_hex_array(script_bytes ${script})
    set(files_decl "")
    set(files_table "")
    set(count 0)
    foreach(name IN LISTS ARGN)
        zr_hex_array(bytes ${dir}/${name})
        string(APPEND files_decl "const unsigned char kFile${count}[] = {\n    ${bytes}};\n")
        string(APPEND files_table "    {\"${name}\", kFile${count}, sizeof kFile${count}},\n")
        math(EXPR count "${count} + 1")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/${name})
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
    file(CONFIGURE OUTPUT ${output} CONTENT "// Generated from ${script}; do not edit.
#include <dlfcn.h>

#include \"modinst.h\"

namespace {
const unsigned char kScript[] = {
    @script_bytes@0};
@files_decl@
const ZWIN_RESOURCE_FILE kFiles[] = {
@files_table@};
const char* const kDefines[] = {
#if defined(_P4)
    \"_P4\",
#endif
#if defined(_P3)
    \"_P3\",
#endif
    nullptr};
}  // namespace

const ZWIN_RESOURCES g_moduleResources = {ZWIN_RESOURCES_MAGIC, reinterpret_cast<const char*>(kScript),
                                          sizeof kScript - 1,
                                          kDefines, kFiles, @count@};

namespace {
// The module's instance handle is its base address; register the resources under it.
HINSTANCE ResourceOwner() {
    Dl_info info{};
    if (!dladdr(&g_moduleResources, &info)) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}
struct ResourceRegistration {
    HINSTANCE owner = ResourceOwner();
    ResourceRegistration() { ZwinRegisterResources(owner, &g_moduleResources); }
    ~ResourceRegistration() { ZwinRegisterResources(owner, nullptr); }
} g_resourceRegistration;
}  // namespace
" @ONLY)
endfunction()
