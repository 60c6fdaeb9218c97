# Shared build settings and the helpers with which every library, test, fuzzer and benchmark is declared.

add_library(nolvane_warnings INTERFACE)
target_compile_options(nolvane_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${NOLVANE_WERROR}>:-Werror>)

if(NOLVANE_SANITIZE)
    add_compile_options(-fsanitize=${NOLVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${NOLVANE_SANITIZE})
endif()

# How much longer tests wait, in this build, for what they do not test (Tests/Support/Patience.h): the
# sanitizers run the code several times slower. The test programs' own limit in ctest scales with it.
set(NOLVANE_TEST_PATIENCE 1)
if(NOLVANE_SANITIZE STREQUAL "thread")
    set(NOLVANE_TEST_PATIENCE 5)
elseif(NOLVANE_SANITIZE)
    set(NOLVANE_TEST_PATIENCE 3)
endif()
add_library(nolvane_test_patience INTERFACE)
target_include_directories(nolvane_test_patience INTERFACE ${PROJECT_SOURCE_DIR}/Tests/Support)
target_compile_definitions(nolvane_test_patience INTERFACE NOLVANE_SANITIZER_PATIENCE=${NOLVANE_TEST_PATIENCE})
if(NOLVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "NOLVANE_FUZZ needs clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set(NOLVANE_MODULES_DIR ${PROJECT_SOURCE_DIR}/Library/Modules)

# Run paths. The libraries, the program's private modules and the program find each other through run
# paths relative to their own folders ($ORIGIN) that are the same in the build tree as installed, so
# nothing is rewritten at install. (CMake's default, absolute build-tree paths rewritten at install, pads
# the build tree's run paths with empty entries to leave room for the rewrite, and the loader takes an
# empty entry for the current folder: the program started from an untrusted folder could load a library
# planted there.) The build tree therefore lays them out as the installation does: the libraries in one
# folder, the modules in "nolvane" inside it, and the program in Src, as far from that folder as the
# installed program is from the installed libraries.
file(RELATIVE_PATH NOLVANE_LIBRARIES_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
cmake_path(SET NOLVANE_LIBRARY_OUTPUT_DIRECTORY NORMALIZE "${PROJECT_BINARY_DIR}/Src/${NOLVANE_LIBRARIES_FROM_BINDIR}")
cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${NOLVANE_LIBRARY_OUTPUT_DIRECTORY}" NORMALIZE libraries_in_build_tree)
if(NOT libraries_in_build_tree)
    message(FATAL_ERROR "The libraries would be built outside the build tree (${NOLVANE_LIBRARY_OUTPUT_DIRECTORY}): "
                        "install the program one folder below the prefix, as CMAKE_INSTALL_BINDIR=bin does")
endif()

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
    # The libraries find each other in their own folder, whatever the prefix.
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON VERSION ${PROJECT_VERSION}
                                             SOVERSION ${PROJECT_VERSION_MAJOR}
                                             LIBRARY_OUTPUT_DIRECTORY ${NOLVANE_LIBRARY_OUTPUT_DIRECTORY}
                                             INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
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
                                             INSTALL_RPATH "$ORIGIN/.." BUILD_WITH_INSTALL_RPATH ON)
    if(NOT ARG_NO_INSTALL)
        install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/nolvane)
    endif()
endfunction()

# nolvane_add_test(NAME SOURCES ... [LIBS ...] [ENVIRONMENT ...] [MAIN target] [CHILD_PROCESS]
#                   [CHILD_PROCESS_TESTS gtest-filter] [NO_TSAN]): a GoogleTest program whose tests ctest runs
# one per process. MAIN defaults to the QCoreApplication test main. Its tests carry the label "tsan", which
# the ThreadSanitizer run takes. Tests that start a child process carry "child-process" instead (clang 14's
# ThreadSanitizer fails a CHECK in the child that QProcess clones): all of them with CHILD_PROCESS, or those
# the filter names (for example "DfuFileTest.ReadsAFileSuffixedByDfuSuffix"). A program left out of the
# ThreadSanitizer run for another reason, given beside the call, says NO_TSAN; its tests carry "plain".
function(nolvane_add_test name)
    cmake_parse_arguments(ARG "CHILD_PROCESS;NO_TSAN" "MAIN;CHILD_PROCESS_TESTS" "SOURCES;LIBS;ENVIRONMENT"
                          ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "nolvane_add_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT ARG_MAIN)
        set(ARG_MAIN NolvaneTestMain)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${ARG_MAIN} GTest::gtest GTest::gmock nolvane_warnings
                                          nolvane_test_patience)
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
    set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
    math(EXPR timeout "120 * ${NOLVANE_TEST_PATIENCE}")
    set(properties ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT ${timeout})
    # A ThreadSanitizer build registers no test it does not run, and does not even build a program made only
    # of them.
    set(thread_sanitizer OFF)
    if(NOLVANE_SANITIZE STREQUAL "thread")
        set(thread_sanitizer ON)
    endif()
    set(label tsan)
    if(ARG_CHILD_PROCESS)
        set(label child-process)
    elseif(ARG_NO_TSAN)
        set(label plain)
    endif()
    if(NOT label STREQUAL "tsan")
        if(thread_sanitizer)
            set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
            return()
        endif()
        gtest_discover_tests(${name} ${discovery} PROPERTIES ${properties} LABELS ${label})
        return()
    endif()
    if(ARG_CHILD_PROCESS_TESTS)
        gtest_discover_tests(${name} ${discovery} TEST_FILTER "-${ARG_CHILD_PROCESS_TESTS}"
                             PROPERTIES ${properties} LABELS tsan)
        if(NOT thread_sanitizer)
            gtest_discover_tests(${name} ${discovery} TEST_FILTER "${ARG_CHILD_PROCESS_TESTS}"
                                 PROPERTIES ${properties} LABELS child-process)
        endif()
        return()
    endif()
    gtest_discover_tests(${name} ${discovery} PROPERTIES ${properties} LABELS tsan)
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

# nolvane_add_benchmark(NAME SOURCES ... [LIBS ...] [OWN_MAIN]): a Google Benchmark program, with Google
# Benchmark's main unless it brings its own (OWN_MAIN). Every one is listed in benchmarks.txt in the build
# folder, from which scripts/bench runs them all.
function(nolvane_add_benchmark name)
    cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set(main benchmark::benchmark_main)
    if(ARG_OWN_MAIN)
        set(main benchmark::benchmark)
    endif()
    # Some run in the tests' test beds, which wait as the tests do.
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${main} nolvane_warnings nolvane_test_patience)
    set_property(GLOBAL APPEND PROPERTY NOLVANE_BENCHMARKS "${name}=$<TARGET_FILE:${name}>")
endfunction()

# Writes the list of benchmark programs (NAME=path, one a line) for scripts/bench; called once, at the end.
function(nolvane_write_benchmark_list)
    get_property(benchmarks GLOBAL PROPERTY NOLVANE_BENCHMARKS)
    list(JOIN benchmarks "\n" lines)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/benchmarks.txt CONTENT "${lines}\n")
endfunction()

include(GoogleTest)
