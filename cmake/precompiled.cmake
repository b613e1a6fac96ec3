# Build speed. Most of a translation unit's time goes to the same heavy library headers (the standard
# library, nlohmann-json, Asio's coroutine machinery) and to instantiating the same templates again in
# every file. Each large target gets a precompiled header of those libraries; the core's sources also
# compile in unity batches, so the shared templates are instantiated once a batch. File-local helpers
# of one target therefore need names of their own.
#   korvi_speed_up(<target> [TESTS] [UNITY])   TESTS adds GoogleTest and GoogleMock to the header;
#                                              UNITY compiles the sources in batches
#   KORVI_UNITY=OFF                            one object per source, e.g. to find which file a warning is in
option(KORVI_UNITY "Compile the large targets in unity batches" ON)
# 16 sources a batch: against 8, a fifth less compile time for the core and the unit tests, for about
# 2 GB of memory in the largest batch.
set(KORVI_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")

set(KORVI_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <optional> <set>
  <span> <sstream> <string> <string_view> <system_error> <thread> <utility> <variant> <vector>
  <nlohmann/json.hpp>
  <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/io_context.hpp>
  <boost/asio/post.hpp> <boost/asio/thread_pool.hpp> <boost/asio/use_awaitable.hpp>
  <boost/asio/as_tuple.hpp> <boost/asio/strand.hpp> <boost/asio/steady_timer.hpp>
  <boost/asio/use_future.hpp> <boost/asio/detached.hpp>)

function(korvi_speed_up target)
  cmake_parse_arguments(ARG "TESTS;UNITY" "" "" ${ARGN})
  set(headers ${KORVI_PCH_HEADERS})
  if(ARG_TESTS)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  if(ARG_TESTS)
    # Test code is run, not shipped: light optimisation and line tables build it in about half the time.
    # The core it exercises keeps the tree's own flags. (The sanitizer tree optimises nothing: optimising
    # instrumented code more than doubles its build, the longest step of a test run on a small machine.)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
  endif()
  if(KORVI_UNITY AND ARG_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KORVI_UNITY_BATCH})
    # A batch includes its sources, so GCC takes every file-local type for one of a header's and warns
    # when a coroutine frame holds one.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# ccache and precompiled headers: the cache must not refuse a header built in another second or folder
# of the same sources. CCACHE_BASEDIR makes the cache shared by clones of the repository.
function(korvi_use_ccache root)
  find_program(CCACHE_PROGRAM ccache)
  if(NOT CCACHE_PROGRAM OR CMAKE_CXX_COMPILER_LAUNCHER)  # none, or the caller chose a launcher
    return()
  endif()
  set(launcher ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CCACHE_BASEDIR=${root} CCACHE_NOHASHDIR=1 ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher} PARENT_SCOPE)
endfunction()
