# Shared build settings and the helpers with which every library, test, fuzzer and benchmark is declared.

add_library(nolvane_warnings INTERFACE)
target_compile_options(nolvane_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${NOLVANE_WERROR}>:-Werror>)

if(NOLVANE_SANITIZE)
    add_compile_options(-fsanitize=${NOLVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${NOLVANE_SANITIZE})
endif()
if(NOLVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "NOLVANE_FUZZ needs clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set(NOLVANE_MODULES_DIR ${PROJECT_SOURCE_DIR}/Library/Modules)

# nolvane_add_library(NAME [LIBS ...] [EXCLUDE folder ...]): a shared library from every source and .ui
# layout below its Source/ folder (each layout beside the class that includes its ui_*.h), except those in
# the EXCLUDE folders (relative to Source/), which belong to a private module.
function(nolvane_add_library name)
    cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Source/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/Source/*.h ${CMAKE_CURRENT_SOURCE_DIR}/Source/*.ui)
    foreach(folder ${ARG_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/Source/${folder}/")
    endforeach()
    add_library(${name} SHARED ${sources})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${NOLVANE_MODULES_DIR}>)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE nolvane_warnings)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON VERSION ${PROJECT_VERSION}
                                             SOVERSION ${PROJECT_VERSION_MAJOR})
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# nolvane_add_private_module(NAME SOURCES ... [LIBS ...] [NO_INSTALL]): one of the program's private
# modules (NvKit/Source/Utils/ResourcesUtils/PrivateModules.h), a plug-in that NvKit loads on first use. It
# is built into the folder "nolvane" beside libNvKit.so and installed under <libdir>/nolvane, so NvKit finds
# it the same way in both trees.
function(nolvane_add_private_module name)
    cmake_parse_arguments(ARG "NO_INSTALL" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} MODULE ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} nolvane_warnings)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON
                                             LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:NvKit>/nolvane
                                             INSTALL_RPATH "$ORIGIN/..")
    if(NOT ARG_NO_INSTALL)
        install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/nolvane)
    endif()
endfunction()

# nolvane_add_test(NAME SOURCES ... [LIBS ...] [ENVIRONMENT ...] [MAIN target] [NO_TSAN]): a GoogleTest
# program whose tests ctest runs one per process. MAIN defaults to the QCoreApplication test main. Its
# tests carry the label "tsan" (the ThreadSanitizer run takes them) unless NO_TSAN is given.
function(nolvane_add_test name)
    cmake_parse_arguments(ARG "NO_TSAN" "MAIN" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_MAIN)
        set(ARG_MAIN NolvaneTestMain)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${ARG_MAIN} GTest::gtest GTest::gmock nolvane_warnings)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    # Extra environment variables are set by the test program itself before main() runs (gtest's
    # discovery passes only one variable through reliably), so they also reach re-executed children.
    if(ARG_ENVIRONMENT)
        set(lines "")
        foreach(assignment ${ARG_ENVIRONMENT})
            string(FIND "${assignment}" "=" split)
            string(SUBSTRING "${assignment}" 0 ${split} key)
            math(EXPR split "${split} + 1")
            string(SUBSTRING "${assignment}" ${split} -1 value)
            string(APPEND lines "    ::setenv(R\"nolvane(${key})nolvane\", R\"nolvane(${value})nolvane\", 1);\n")
        endforeach()
        file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp CONTENT
             "#include <cstdlib>\nnamespace {\n[[maybe_unused]] const bool environmentSet = [] {\n${lines}    return true;\n}();\n}\n")
        target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp)
    endif()
    set(labels tsan)
    if(ARG_NO_TSAN)
        set(labels plain)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120 LABELS ${labels})
endfunction()

# nolvane_add_fuzzer(NAME SOURCES ... [LIBS ...] [RUNS n]): a libFuzzer target, run by ctest over its seed
# corpus (Fuzz/corpus/NAME beside the sources) for a fixed number of runs.
function(nolvane_add_fuzzer name)
    if(NOT NOLVANE_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "RUNS" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_RUNS)
        set(ARG_RUNS 20000)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} nolvane_warnings)
    # New inputs go to the first folder, a scratch folder in the build tree, so the committed seeds stay as
    # they are.
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/Fuzz/corpus/${name})
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME fuzz.${name} COMMAND ${name} -runs=${ARG_RUNS} -max_len=4096 ${scratch} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 600 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()

# nolvane_add_benchmark(NAME SOURCES ... [LIBS ...]): a Google Benchmark program under bench/.
function(nolvane_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main nolvane_warnings)
endfunction()

include(GoogleTest)
