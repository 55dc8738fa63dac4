# Warnings are errors in our own code only; third-party headers come in as SYSTEM.
function(kestrix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  # GCC 12 reports std::string concatenation at -O2 and above as overlapping memcpy (GCC bug 105651).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  # GCC 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete)
  endif()
  # In a batch every file but the first counts as a header to GCC 12, which then reports each
  # coroutine frame that holds a type of the file's anonymous namespace.
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Precompiled headers for what nearly every file parses: Boost.Asio, nlohmann/json and, for tests,
# GoogleTest. Each set is compiled once, in a target of its own, and reused by every library or test
# target (all of them share the compile options, so one precompiled file fits them all; libsecret's
# flags, -pthread among them, reach every target through kestrix_platform). Optimised builds go without:
# there GCC 12 turns the reordered libstdc++ code into false memcpy warnings.
set(KESTRIX_USE_PRECOMPILED_HEADERS ON)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(KESTRIX_USE_PRECOMPILED_HEADERS OFF)
endif()
set(KESTRIX_PRECOMPILED_HEADERS
  <algorithm> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional> <string> <string_view> <vector>
  <boost/asio/any_io_executor.hpp> <boost/asio/as_tuple.hpp> <boost/asio/awaitable.hpp>
  <boost/asio/bind_cancellation_slot.hpp> <boost/asio/cancellation_signal.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/detached.hpp> <boost/asio/experimental/awaitable_operators.hpp>
  <boost/asio/experimental/concurrent_channel.hpp> <boost/asio/io_context.hpp> <boost/asio/ip/tcp.hpp>
  <boost/asio/post.hpp> <boost/asio/read.hpp> <boost/asio/redirect_error.hpp> <boost/asio/steady_timer.hpp>
  <boost/asio/strand.hpp> <boost/asio/this_coro.hpp> <boost/asio/thread_pool.hpp> <boost/asio/use_awaitable.hpp>
  <boost/asio/use_future.hpp> <boost/asio/write.hpp> <nlohmann/json.hpp>)

# kestrix_reuse_precompiled_headers(<target> <holder> HEADERS <headers>... LINKS <targets>...)
# <target> reuses the headers precompiled in <holder>, a target of their own made on first use with the
# include folders and definitions of LINKS.
function(kestrix_reuse_precompiled_headers target holder)
  cmake_parse_arguments(ARG "" "" "HEADERS;LINKS" ${ARGN})
  if(NOT KESTRIX_USE_PRECOMPILED_HEADERS)
    return()
  endif()
  if(NOT TARGET ${holder})
    add_library(${holder} STATIC ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaders.cpp)
    target_link_libraries(${holder} PRIVATE ${ARG_LINKS})
    target_precompile_headers(${holder} PRIVATE ${ARG_HEADERS})
    kestrix_warnings(${holder})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

function(kestrix_precompiled_headers target)
  kestrix_reuse_precompiled_headers(${target} kestrix_precompiled HEADERS ${KESTRIX_PRECOMPILED_HEADERS}
    LINKS Boost::headers nlohmann_json::nlohmann_json PkgConfig::LIBSECRET)
endfunction()

# The screens compile position-independent and with Qt's definitions, which a precompiled header must share,
# so they have a set of their own: the one above, Boost.Signals2, which they all use, and Qt's most used
# widget headers. Without one each of their batches parsed Asio and JSON anew, a fifth of the
# sanitizer build's library compile time.
set(KESTRIX_UI_PRECOMPILED_HEADERS
  <boost/signals2/connection.hpp> <boost/signals2/signal.hpp>
  <QAbstractButton> <QColor> <QHBoxLayout> <QLabel> <QLineEdit> <QMenu> <QPainter> <QPainterPath> <QPointer>
  <QPushButton> <QScrollArea> <QString> <QTimer> <QVBoxLayout> <QWidget>)

function(kestrix_ui_precompiled_headers target)
  if(NOT KESTRIX_USE_PRECOMPILED_HEADERS)
    return()
  endif()
  # libsecret's -pthread reaches most screens, not all; the header is built with it, and all get it.
  target_compile_options(${target} PRIVATE -pthread)
  kestrix_reuse_precompiled_headers(${target} kestrix_ui_precompiled
    HEADERS ${KESTRIX_PRECOMPILED_HEADERS} ${KESTRIX_UI_PRECOMPILED_HEADERS}
    LINKS Boost::headers nlohmann_json::nlohmann_json PkgConfig::LIBSECRET Qt6::Widgets)
endfunction()

# The same for the test programs that link Qt, with GoogleTest.
function(kestrix_ui_test_precompiled_headers target)
  if(NOT KESTRIX_USE_PRECOMPILED_HEADERS)
    return()
  endif()
  target_compile_options(${target} PRIVATE -pthread)
  kestrix_reuse_precompiled_headers(${target} kestrix_ui_test_precompiled
    HEADERS ${KESTRIX_PRECOMPILED_HEADERS} ${KESTRIX_UI_PRECOMPILED_HEADERS} <gtest/gtest.h> <gmock/gmock.h>
    LINKS Boost::headers nlohmann_json::nlohmann_json PkgConfig::LIBSECRET Qt6::Widgets GTest::gmock)
endfunction()

# kestrix_links_qt(<target> <out>): whether <target> links Qt, directly or through other targets.
function(kestrix_links_qt target out)
  set(pending ${target})
  set(seen "")
  set(${out} FALSE PARENT_SCOPE)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    if(current MATCHES "^Qt6::")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(direct ${current} LINK_LIBRARIES)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(dependency IN LISTS direct interface)
      if(dependency AND NOT dependency MATCHES "-NOTFOUND$")
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dependency "${dependency}")
        list(APPEND pending ${dependency})
      endif()
    endforeach()
  endwhile()
endfunction()

# Every test case starts its program anew. Linked as a position-dependent executable, a test program
# needs none of the millions of start-up relocations that the sanitizers' data of a position-independent
# one takes (about 0.25 s of each start).
function(kestrix_test_link target)
  if(KESTRIX_SANITIZE)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

function(kestrix_test_precompiled_headers target)
  kestrix_reuse_precompiled_headers(${target} kestrix_test_precompiled
    HEADERS ${KESTRIX_PRECOMPILED_HEADERS} <gtest/gtest.h> <gmock/gmock.h>
    LINKS Boost::headers nlohmann_json::nlohmann_json GTest::gmock PkgConfig::LIBSECRET)
endfunction()

# kestrix_library(<name> [DEPS <targets>...])
# One static library per source folder, made of every .cpp in the folder (not its subfolders).
function(kestrix_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  kestrix_warnings(${name})
  kestrix_precompiled_headers(${name})
endfunction()

# kestrix_ui_library(<name> [DEPS <targets>...])
# One Qt widget library per screen family, made of every .cpp in the folder, with moc run on its headers.
function(kestrix_ui_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources} ${headers})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Qt6::Widgets)
  kestrix_warnings(${name})
  kestrix_ui_precompiled_headers(${name})
endfunction()

# kestrix_test(<label> [DEPS <targets>...] [SOURCES <files>...] [NO_PRECOMPILED_HEADERS])
# One GoogleTest executable per test folder, made of every *_test.cpp in it; each test case runs in
# its own process (parallel ctest) with a private HOME and XDG folders (tests/support/TestMain.cpp).
# A program that links Qt gets the screens' precompiled headers; NO_PRECOMPILED_HEADERS keeps one without
# Qt off the shared set.
function(kestrix_test label)
  cmake_parse_arguments(ARG "NO_PRECOMPILED_HEADERS" "TIMEOUT" "DEPS;SOURCES;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  string(REPLACE "/" "_" exe "${label}_tests")
  add_executable(${exe} ${sources} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE kestrix_test_support ${ARG_DEPS} GTest::gmock)
  target_compile_definitions(${exe} PRIVATE KESTRIX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  kestrix_warnings(${exe})
  kestrix_test_link(${exe})
  kestrix_links_qt(${exe} links_qt)
  if(links_qt)
    kestrix_ui_test_precompiled_headers(${exe})
  elseif(NOT ARG_NO_PRECOMPILED_HEADERS)
    kestrix_test_precompiled_headers(${exe})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${label};${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# kestrix_benchmark(<name> SOURCES <files>... [DEPS <targets>...]) — Google Benchmark programs, run by hand.
function(kestrix_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/support)
  kestrix_warnings(${name})
endfunction()

# kestrix_fuzzer(<name> SOURCES <files>... [DEPS <targets>...]) — libFuzzer targets; the tree must be
# configured with clang and -DKESTRIX_BUILD_FUZZ=ON (usually together with KESTRIX_SANITIZE).
function(kestrix_fuzzer name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  kestrix_warnings(${name})
endfunction()

# kestrix_forbid_links(<target> PATTERN <regex> REASON <text>)
# Fails the configure when <target> links, directly or through other targets, a library whose name matches.
function(kestrix_forbid_links target)
  cmake_parse_arguments(ARG "" "PATTERN;REASON" "" ${ARGN})
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(direct ${current} LINK_LIBRARIES)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(dependency IN LISTS direct interface)
      if(NOT dependency OR dependency MATCHES "-NOTFOUND$")
        continue()
      endif()
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dependency "${dependency}")
      if(dependency MATCHES "${ARG_PATTERN}")
        message(FATAL_ERROR "${target} must not link ${dependency} (through ${current}): ${ARG_REASON}")
      endif()
      list(APPEND pending ${dependency})
    endforeach()
  endwhile()
endfunction()
