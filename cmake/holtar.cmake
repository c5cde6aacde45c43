# Build helpers shared by every folder. A new src/ folder needs one line in its
# own CMakeLists.txt and one add_subdirectory; a new tests/ folder one line:
#
#   holtar_library(<target> <sources>...)         src/<folder>/CMakeLists.txt
#   holtar_test_folder(<label> [TSAN] LIBS <libs>...)    tests/<folder>/CMakeLists.txt
#   holtar_test(<target> <label> [TSAN] LIBS <libs>... SOURCES <files>...)
#   holtar_broker_test(<name> [SHARED] [TARGET <exe> FILTER <gtest filter>] [LIBS ...] [SOURCES ...])
#
# Every test target is also a dependency of the target tests_<label>, so that a
# build can make just the suites of the labels it runs
# (cmake --build <dir> --target tests_runtime tests_common).
#
# TSAN: the suites' subject is concurrency (threads, locks, events, client
# objects, engines); they get the label tsan as well, which selects them for the
# ThreadSanitizer run of scripts/test (target tests_tsan, ctest -L tsan). The
# broker suites run there too.

option(HOLTAR_PCH "Precompile the standard headers and GoogleTest" ON)

# Unity builds: every target made after this point (libraries, test
# executables, peers) compiles its sources in batches of a few files per
# translation unit, so that the headers and the inline code they share are
# compiled once per batch rather than once per file. The files of a batch share
# one translation unit: names at namespace scope (anonymous namespaces and
# static functions included) must be unique within a target's folder, or a
# file's content stands in a namespace named after the file (test folders
# whose files share helper names do that: namespace file_<name>). A file
# that cannot be batched (a macro or a using-directive that leaks into the
# next file) sets SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt.
option(HOLTAR_UNITY "Compile each target's sources in unity batches" ON)
set(HOLTAR_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")
if(HOLTAR_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${HOLTAR_UNITY_BATCH})
  set(CMAKE_UNITY_BUILD_UNIQUE_ID HOLTAR_UNITY_FILE_ID)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ takes a batched file for an included header and would warn of each of
    # its classes that derives from a type of its anonymous namespace (a test
    # fixture) as if the class were in a header.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # clang reports a private field as unused only when a translation unit
    # happens to hold every member of its class, which in batches depends on
    # which files share a batch; the check stays for builds without batches.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-unused-private-field>)
  endif()
endif()

# Every source names itself for its log lines in a constant thisFileName of its
# own (runtime/slog.h). In a unity batch the name is made unique per file: it
# stands for thisFileName_<file id> in each file of the batch.
set(HOLTAR_UNITY_PER_FILE_NAMES
    "#define HOLTAR_UNITY_CAT2(a, b) a##b\n#define HOLTAR_UNITY_CAT(a, b) HOLTAR_UNITY_CAT2(a, b)\n#define thisFileName HOLTAR_UNITY_CAT(thisFileName_, HOLTAR_UNITY_FILE_ID)")

# Applies the per-file names to every target of dir and of the folders below it
# that compiles in unity batches; called once, after every folder.
function(_holtar_unity_names dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(unity ${target} UNITY_BUILD)
    if(unity AND NOT type STREQUAL "INTERFACE_LIBRARY")
      set_property(TARGET ${target} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE "${HOLTAR_UNITY_PER_FILE_NAMES}")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _holtar_unity_names(${sub})
  endforeach()
endfunction()

# Headers nearly every source includes. Only standard headers, so that the
# precompiled header never carries an include from one layer into another.
set(HOLTAR_STD_PCH_HEADERS
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
    <functional> <map> <memory> <mutex> <stdexcept> <string> <thread> <utility> <vector>)

# ccache caches compiles that use a precompiled header only with these
# settings; CCACHE_SLOPPINESS is passed through the launcher so that no user
# configuration is needed. g++ needs -fpch-preprocess, clang a header without a
# time stamp.
function(_holtar_pch_flags target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>)
  endif()
endfunction()

# Compiles a target's C++ sources with the precompiled header of its kind
# (library or test), made once by the first target of that kind.
function(_holtar_use_pch target kind)
  if(NOT HOLTAR_PCH)
    return()
  endif()
  _holtar_pch_flags(${target})
  get_property(owner GLOBAL PROPERTY HOLTAR_PCH_OWNER_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    if(kind STREQUAL "test")
      target_precompile_headers(${target} PRIVATE <gtest/gtest.h> ${HOLTAR_STD_PCH_HEADERS})
    else()
      target_precompile_headers(${target} PRIVATE ${HOLTAR_STD_PCH_HEADERS})
    endif()
    set_property(GLOBAL PROPERTY HOLTAR_PCH_OWNER_${kind} ${target})
  endif()
endfunction()

# holtar_library(name sources...): one static library per src/ folder, built
# with hidden visibility (only HOLTAR_EXPORT entry points leave libHOLTAR.so).
# Record it in HOLTAR_LIBS so that the shared library links it.
function(holtar_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  _holtar_use_pch(${name} lib)
  set_property(GLOBAL APPEND PROPERTY HOLTAR_LIBS ${name})
endfunction()

# Adds target to the build target tests_<label>.
function(holtar_label_target target label)
  set_property(GLOBAL APPEND PROPERTY HOLTAR_TEST_LABELS ${label})
  set_property(GLOBAL APPEND PROPERTY HOLTAR_TESTS_${label} ${target})
endfunction()

# Makes the targets tests_<label> and gives every unity target its per-file
# names; called once, after every folder.
function(holtar_make_label_targets)
  if(HOLTAR_UNITY)
    _holtar_unity_names(${CMAKE_SOURCE_DIR})
  endif()
  get_property(labels GLOBAL PROPERTY HOLTAR_TEST_LABELS)
  if(labels)
    list(REMOVE_DUPLICATES labels)
  endif()
  foreach(label ${labels})
    get_property(targets GLOBAL PROPERTY HOLTAR_TESTS_${label})
    list(REMOVE_DUPLICATES targets)
    add_custom_target(tests_${label} DEPENDS ${targets})
  endforeach()
endfunction()

# The test executables share one precompiled header, made by a small
# executable of their own (an executable, so that it is compiled as position-
# independent executable code like them).
function(_holtar_test_pch_owner)
  if(NOT HOLTAR_PCH OR TARGET holtar_test_pch)
    return()
  endif()
  add_executable(holtar_test_pch ${CMAKE_SOURCE_DIR}/testing/support/pch_main.cpp)
  target_link_libraries(holtar_test_pch PRIVATE holtar_platform GTest::gtest Threads::Threads)
  _holtar_test_options(holtar_test_pch)
  _holtar_use_pch(holtar_test_pch test)
endfunction()

# The tests' own code compiles unoptimised in the sanitizer builds: a test file
# full of assertion macros compiles more than twice as fast at -O0, and what the
# sanitizers watch is the library code, which keeps -O1. An optimized build can
# ask for the same (scripts/test does): the library, the simulated servers and
# the fixtures in testing/ keep the build type's optimisation.
if(HOLTAR_SANITIZE STREQUAL "")
  set(holtar_tests_o0_default OFF)
else()
  set(holtar_tests_o0_default ON)
endif()
option(HOLTAR_TESTS_O0 "Compile the test executables' own sources at -O0" ${holtar_tests_o0_default})

function(_holtar_test_options target)
  if(HOLTAR_TESTS_O0)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 reports false maybe-uninitialized warnings inside libstdc++'s
    # <regex> once optimised with sanitizers; tests use <regex>.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# A GoogleTest executable (linked with holtar_test_main) compiled with the
# tests' precompiled header.
function(holtar_test_executable name)
  cmake_parse_arguments(T "" "" "LIBS;SOURCES" ${ARGN})
  _holtar_test_pch_owner()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} holtar_test_main GTest::gtest Threads::Threads)
  _holtar_test_options(${name})
  _holtar_use_pch(${name} test)
endfunction()

# holtar_test(name label [TSAN] [ONE_PROCESS [FRESH filter] [SHARDS n] [THREADED]] LIBS
# libs... SOURCES files...): one GoogleTest executable, each test case its own
# ctest test, labelled by subsystem. TSAN labels every test of the calling
# folder and the folders below it tsan.
# ONE_PROCESS: the cases run together in one process, as the ctest test
# <name>.shared, for suites whose every process pays a large start (an
# embedded JVM, or a sanitizer's start and leak check, which cost more than
# most cases); the cases matching the gtest filter FRESH (those that test what
# a process does first, or process-wide state) still run each in a process of
# its own. SHARDS n: the shared cases are split into n processes (GoogleTest's
# sharding), the ctest tests <name>.shared.0 to .<n-1>, so that they still run
# side by side; GoogleTest deals the cases round, so a suite whose cases come in
# pairs (the file and the server database) takes an odd n to share both out. THREADED: the cases leave library threads that end after them
# (asynchronous destruction), while the next case's fixture sets process-wide
# log masks and settings; under ThreadSanitizer each case keeps a process of
# its own.
function(holtar_test name label)
  cmake_parse_arguments(T "TSAN;ONE_PROCESS;THREADED" "FRESH;SHARDS" "LIBS;SOURCES" ${ARGN})
  if(T_THREADED AND HOLTAR_SANITIZE STREQUAL "tsan")
    set(T_ONE_PROCESS FALSE)
  endif()
  holtar_test_executable(${name} LIBS ${T_LIBS} SOURCES ${T_SOURCES})
  if(T_TSAN)
    # A folder label: gtest_discover_tests passes one label only.
    set_property(DIRECTORY APPEND PROPERTY LABELS tsan)
    holtar_label_target(${name} tsan)
  endif()
  if(T_ONE_PROCESS)
    set(shared_filter "*")
    if(T_FRESH)
      set(shared_filter "-${T_FRESH}")
      gtest_discover_tests(${name} TEST_FILTER "${T_FRESH}" PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
    endif()
    if(NOT T_SHARDS OR T_SHARDS LESS_EQUAL 1)
      add_test(NAME ${name}.shared COMMAND ${name} --gtest_filter=${shared_filter})
      set_tests_properties(${name}.shared PROPERTIES LABELS ${label} TIMEOUT 1200)
    else()
      math(EXPR last "${T_SHARDS} - 1")
      foreach(i RANGE ${last})
        add_test(NAME ${name}.shared.${i} COMMAND ${name} --gtest_filter=${shared_filter})
        set_tests_properties(${name}.shared.${i} PROPERTIES LABELS ${label} TIMEOUT 1200
                             ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
      endforeach()
    endif()
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
  endif()
  holtar_label_target(${name} ${label})
endfunction()

# holtar_test_folder(label [TSAN] [ONE_PROCESS [FRESH filter] [SHARDS n] [THREADED]] LIBS libs...):
# every *_test.cpp in the calling folder goes into the one executable
# test_<label> (linking dominates the build of the tests); each test case is
# still its own ctest test unless ONE_PROCESS (see holtar_test).
# A second folder under a label already used gets test_<label>_<folder>.
function(holtar_test_folder label)
  cmake_parse_arguments(F "TSAN;ONE_PROCESS;THREADED" "FRESH;SHARDS" "LIBS" ${ARGN})
  set(opts)
  if(F_THREADED)
    list(APPEND opts THREADED)
  endif()
  if(F_SHARDS)
    list(APPEND opts SHARDS ${F_SHARDS})
  endif()
  if(F_TSAN)
    list(APPEND opts TSAN)
  endif()
  if(F_ONE_PROCESS)
    list(APPEND opts ONE_PROCESS)
  endif()
  if(F_FRESH)
    list(APPEND opts FRESH "${F_FRESH}")
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(name test_${label})
  if(TARGET ${name})
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    string(TOLOWER ${folder} folder)
    set(name test_${label}_${folder})
  endif()
  holtar_test(${name} ${label} ${opts} LIBS ${F_LIBS} SOURCES ${tests})
endfunction()

# holtar_broker_test(name [SHARED] [TARGET exe FILTER pattern] [LIBS libs...]
# [SOURCES files...]): a broker test (label broker) run as one ctest test
# broker.<name>, so that the tests it holds see the environment of the run
# rather than a listing made at build time. Its executable is made from SOURCES,
# or is TARGET (an executable that exists already) with the gtest FILTER.
# SHARED: it uses the node of HOLTAR_TEST_BROKER_URL and is reported skipped
# without one.
function(holtar_broker_test name)
  cmake_parse_arguments(B "SHARED" "TARGET;FILTER" "LIBS;SOURCES" ${ARGN})
  set(exe ${name})
  set(args)
  if(B_TARGET)
    set(exe ${B_TARGET})
  else()
    holtar_test_executable(${name} LIBS ${B_LIBS} SOURCES ${B_SOURCES})
  endif()
  if(B_FILTER)
    set(args --gtest_filter=${B_FILTER})
  endif()
  if(B_SHARED)
    add_test(NAME broker.${name} COMMAND ${CMAKE_SOURCE_DIR}/testing/broker/needs-broker $<TARGET_FILE:${exe}> ${args})
  else()
    add_test(NAME broker.${name} COMMAND ${exe} ${args})
  endif()
  set_tests_properties(broker.${name} PROPERTIES LABELS broker TIMEOUT 600 SKIP_REGULAR_EXPRESSION "no broker: ")
  holtar_label_target(${exe} broker)
endfunction()
