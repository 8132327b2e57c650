# Shared compiler settings and helpers for every target of the project.

set(KD_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
                -Wformat=2 -Wimplicit-fallthrough)
# GCC 12 reports std::string appends as overlapping copies at -O2/-O3 (a known false positive).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND KD_WARNINGS -Wno-restrict)
endif()
if(KD_WERROR)
  list(APPEND KD_WARNINGS -Werror)
endif()

# Files whose per-pixel loops are built for the baseline processor and for AVX2 are optimised
# (and vectorised) in every build type: a debug build's tests then compare the two vector builds
# that ship rather than two unoptimised copies.
set(KD_VECTOR_OPTIMISED -O3)

if(KD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# lld links the many test programs, with their sanitizers and debug information, in less than half
# the processor time of the default linker; a machine without it links with the default one.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" KD_HAVE_LLD)
if(KD_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# ThreadSanitizer cannot share a build with AddressSanitizer; `make tsan` builds it on its own.
if(KD_TSAN)
  if(KD_SANITIZE)
    message(FATAL_ERROR "KD_TSAN and KD_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# A fuzzing build gives libFuzzer the coverage of every library the targets link.
if(KD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# kd_test_seams_option(NAME DOC PINNED BUILD WHAT): the option NAME (DOC), on in a test build, for
# seams through which the tests reach into a program. A build whose cache value PINNED is set is one
# for users (BUILD says which, "with a production update key") and must not have WHAT: the configure
# stops.
function(kd_test_seams_option name doc pinned build what)
  option(${name} "${doc}" ${KD_BUILD_TESTS})
  if(${name} AND NOT "${${pinned}}" STREQUAL "")
    message(FATAL_ERROR "A build ${build} must not have ${what} "
                        "(configure it with -DKD_BUILD_TESTS=OFF or -D${name}=OFF)")
  endif()
endfunction()

# kd_target_defaults(target): warnings and include root for one of our own targets. The target is
# also noted with its folder, for the record of library links that the layer check reads.
function(kd_target_defaults target)
  target_compile_options(${target} PRIVATE ${KD_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" room "${folder}")
  set_target_properties(${target} PROPERTIES KD_ROOM "${room}")
  set_property(GLOBAL APPEND PROPERTY KD_OWN_TARGETS ${target})
endfunction()

# kd_write_library_links(file): one line per target of ours, after every folder was added:
# "folder<TAB>target<TAB>sources<TAB>linked libraries". tools/check-layers.py --links reads it and
# holds the links to the same layers as the includes.
function(kd_write_library_links file)
  get_property(targets GLOBAL PROPERTY KD_OWN_TARGETS)
  set(text "")
  foreach(target IN LISTS targets)
    get_target_property(room ${target} KD_ROOM)
    get_target_property(sources ${target} SOURCES)
    get_target_property(links ${target} LINK_LIBRARIES)
    set(names "")
    foreach(source IN LISTS sources)
      get_filename_component(name "${source}" NAME)
      list(APPEND names "${name}")
    endforeach()
    if(NOT links)
      set(links "")
    endif()
    list(FILTER links EXCLUDE REGEX "^\\$<")
    list(JOIN names " " names)
    list(JOIN links " " links)
    string(APPEND text "${room}\t${target}\t${names}\t${links}\n")
  endforeach()
  file(WRITE "${file}" "${text}")
endfunction()

# kd_add_library(name SOURCES ... [LIBS ...]): a static library of the project.
function(kd_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  kd_target_defaults(${name})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# kd_register_gtests(target [TIMEOUT s] [LABELS ...] [SERIAL]): the GoogleTest program's cases in
# CTest. By default the whole program is one test, run as one process: every program must pass run
# whole, and a process per case would start the sanitizers, Qt and the fixtures hundreds of times
# over. KD_TESTS_ONE_BY_ONE registers every case as a test of its own instead (`make test-one-by-one`),
# so that each case is seen to pass alone as well. TIMEOUT bounds one case; a whole program gets
# KD_TEST_PROGRAM_TIMEOUT. SERIAL runs the program's tests while no other test runs. COST (about
# the seconds the whole program takes) starts the longest programs first, so that on few cores none
# of them is left running alone at the end. A program registered a second time, its cases run in
# other conditions, takes NAME (the tests' name in place of the program's), FILTER (a GoogleTest
# filter of the cases that run there) and ENVIRONMENT (variables set for it).
option(KD_TESTS_ONE_BY_ONE "Run every GoogleTest case in a process of its own" OFF)
set(KD_TEST_PROGRAM_TIMEOUT 2400 CACHE STRING "Seconds a whole test program may run")
function(kd_register_gtests target)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT;COST;NAME;FILTER" "LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME ${target})
  endif()
  set(filter_args)
  if(ARG_FILTER)
    set(filter_args --gtest_filter=${ARG_FILTER})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(serial OFF)
  if(ARG_SERIAL)
    set(serial ON)
  endif()
  if(KD_TESTS_ONE_BY_ONE)
    include(GoogleTest)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 TEST_PREFIX "${ARG_NAME}." TEST_FILTER "${ARG_FILTER}"
      PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}" RUN_SERIAL ${serial}
      ENVIRONMENT "${ARG_ENVIRONMENT}")
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${target} ${filter_args})
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${KD_TEST_PROGRAM_TIMEOUT} LABELS "${ARG_LABELS}"
      RUN_SERIAL ${serial})
    if(ARG_ENVIRONMENT)
      set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(ARG_COST)
      set_tests_properties(${ARG_NAME} PROPERTIES COST ${ARG_COST})
    endif()
  endif()
endfunction()

# kd_add_test_objects(name SOURCES ... [LIBS ...]): fixture sources that several test programs share,
# compiled once for all of them. An object library, so that each program that links it holds every
# object, as it did when it compiled the sources itself: a fixture that registers a GoogleTest
# environment at start-up still does. A program lists each such library it uses itself (objects
# reach only the programs that name them).
function(kd_add_test_objects name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  add_library(${name} OBJECT ${ARG_SOURCES})
  kd_target_defaults(${name})
  target_compile_definitions(${name} PRIVATE
    KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KD_BUILD_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} GTest::gtest)
endfunction()

# kd_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [COST s]): a GoogleTest binary registered
# with CTest. The source and build folders reach the test as KD_SOURCE_DIR and KD_BUILD_DIR; the test
# runner (scripts/run-tests.sh) sets the Qt offscreen platform and the sound server for every test.
function(kd_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  kd_target_defaults(${name})
  target_compile_definitions(${name} PRIVATE
    KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KD_BUILD_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest kdtest_main GTest::gmock)
  kd_register_gtests(${name} TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST} LABELS ${ARG_LABELS})
endfunction()
