# Helpers shared by every folder's CMakeLists.txt.

# vgl_library(<target> [DEPS <targets>...])
# A static library made of every .cpp in the calling folder. Includes are written from the
# repository root ("platform/rtl/sysutils.h").
function(vgl_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    if(NOT sources)
        # A folder whose first source has not landed yet still configures.
        set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# vgl_test(<target> LABEL <label> [DEPS <targets>...])
# One test executable made of every *_test.cpp in the calling folder, registered with CTest
# under the folder's label.
function(vgl_test target)
    cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${target} ${sources})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_definitions(${target} PRIVATE VGL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                 VGL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    # Test code is about half of the build's compile time and gains little from -O3: optimised
    # builds compile it at -O1 (the libraries it tests keep their own level).
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
    gtest_discover_tests(${target} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()

# vgl_embed_resources(<target> NAME <name> TYPE <type> FILE <path> [NAME <name> TYPE <type> FILE <path>]...)
# Compiles each file into <target> as a byte array, made at build time (a changed file is
# converted again), and registers it so that FindResource(<name>, <type>) of
# platform/rtl/resources.h finds it. Relative paths start at the calling folder. The
# registration runs from a static initialiser into a table created on first use; for a static
# library a linker "undefined symbol" option on its users keeps that object from being dropped.
set(_VGL_CMAKE_FILE "${CMAKE_CURRENT_LIST_FILE}")
function(vgl_embed_resources target)
    set(names)
    set(types)
    set(files)
    set(expect NAME)
    foreach(arg IN LISTS ARGN)
        if(expect STREQUAL "NAME" AND arg STREQUAL "NAME")
            set(expect NAME_VALUE)
        elseif(expect STREQUAL "NAME_VALUE")
            list(APPEND names "${arg}")
            set(expect TYPE)
        elseif(expect STREQUAL "TYPE" AND arg STREQUAL "TYPE")
            set(expect TYPE_VALUE)
        elseif(expect STREQUAL "TYPE_VALUE")
            list(APPEND types "${arg}")
            set(expect FILE)
        elseif(expect STREQUAL "FILE" AND arg STREQUAL "FILE")
            set(expect FILE_VALUE)
        elseif(expect STREQUAL "FILE_VALUE")
            list(APPEND files "${arg}")
            set(expect NAME)
        else()
            message(FATAL_ERROR "vgl_embed_resources(${target}): expected ${expect}, got '${arg}'")
        endif()
    endforeach()
    if(NOT expect STREQUAL "NAME" OR NOT names)
        message(FATAL_ERROR "vgl_embed_resources(${target}): give NAME, TYPE and FILE for each resource")
    endif()

    string(MAKE_C_IDENTIFIER "${target}" id)
    set(outdir "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
    set(declarations "")
    set(registrations "")
    list(LENGTH names count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        list(GET names ${i} name)
        list(GET types ${i} type)
        list(GET files ${i} file)
        get_filename_component(input "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        if(NOT EXISTS "${input}")
            message(FATAL_ERROR "vgl_embed_resources(${target}): no file ${input}")
        endif()
        set(symbol "vgl_resource_${id}_${i}")
        set(output "${outdir}/resource_${i}.cpp")
        add_custom_command(OUTPUT "${output}"
            COMMAND ${CMAKE_COMMAND} -DVGL_EMBED_INPUT=${input} -DVGL_EMBED_OUTPUT=${output}
                    -DVGL_EMBED_SYMBOL=${symbol} -P ${_VGL_CMAKE_FILE}
            DEPENDS "${input}" "${_VGL_CMAKE_FILE}"
            COMMENT "Embedding ${file} as ${type}/${name}"
            VERBATIM)
        target_sources(${target} PRIVATE "${output}")
        string(APPEND declarations "extern const unsigned char ${symbol}[];\nextern const std::size_t ${symbol}_size;\n")
        string(APPEND registrations
               "        vgl::RegisterResource(\"${name}\", \"${type}\", {${symbol}, ${symbol}_size});\n")
    endforeach()

    file(CONFIGURE OUTPUT "${outdir}/register.cpp" @ONLY CONTENT
"// Generated by vgl_embed_resources: registers the resources of ${target}.
#include <cstddef>
#include \"platform/rtl/resources.h\"

${declarations}
// Referenced from the linker command line of the library's users, so that this object file
// (and with it the registration below) is always linked.
extern \"C\" const int vgl_resources_${id} = 0;

namespace {
struct Registrar {
    Registrar() {
${registrations}    }
} const registrar;
} // namespace
")
    target_sources(${target} PRIVATE "${outdir}/register.cpp")
    if(NOT target STREQUAL "vgl_platform_rtl")
        target_link_libraries(${target} PRIVATE vgl_platform_rtl)
    endif()
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
        target_link_options(${target} INTERFACE "LINKER:--undefined=vgl_resources_${id}")
    endif()
endfunction()

# Script mode of the function above: one file into one C++ source with a byte array.
function(_vgl_write_embedded_file input output symbol)
    file(READ "${input}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    if(size EQUAL 0)
        set(bytes "0")
    else()
        # 16 bytes a line keep the generated source readable.
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
        string(REPEAT "0x..," 16 line)
        string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
    endif()
    file(WRITE "${output}.part"
"// Generated by vgl_embed_resources from ${input}
#include <cstddef>

alignas(16) extern const unsigned char ${symbol}[] = {
${bytes}
};
extern const std::size_t ${symbol}_size = ${size};
")
    file(RENAME "${output}.part" "${output}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED VGL_EMBED_OUTPUT)
    _vgl_write_embedded_file("${VGL_EMBED_INPUT}" "${VGL_EMBED_OUTPUT}" "${VGL_EMBED_SYMBOL}")
endif()
