# Shared build rules: warnings, sanitizers, one static library per source folder, programs, one test program per test file.

set(KESTROVA_WARNINGS -Wall -Wextra)
# GCC 12 reports -Wrestrict inside libstdc++'s std::string concatenation at -O2 when nothing overlaps
# (GCC bug 105329, fixed in GCC 13); our own code never calls memcpy on overlapping buffers. The same inlining
# makes it report -Wstringop-overflow ("specified bound between 9223372036854775810 and ...") on
# "literal" + std::string&& and on assigning a short literal to a string, a bound no string can reach, and with that
# one off it reports the same memcpy as -Warray-bounds ("pointer overflow between offset [2, ...]"). It fires wherever
# the optimizer happens to inline those, so this compiler alone has the two off, not chosen files.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND KESTROVA_WARNINGS -Wno-restrict -Wno-stringop-overflow -Wno-array-bounds)
endif()
# Our code builds without warnings, so the test build keeps it so. Only our targets get these flags: third-party
# headers come in through imported targets as system headers and never stop the build.
if(KESTROVA_WERROR)
  list(APPEND KESTROVA_WARNINGS -Werror)
endif()
# lld links the many test programs in less than half the CPU time of the default linker; where it is not
# installed, the default one serves.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KESTROVA_HAVE_LLD)
if(KESTROVA_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
if(KESTROVA_SANITIZE AND KESTROVA_TSAN)
  message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer: choose KESTROVA_SANITIZE or KESTROVA_TSAN")
endif()
if(KESTROVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KESTROVA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# kestrova_glob(VAR PATTERN [EXCLUDE name ...]): the files matching PATTERN in the current source folder and its
# subfolders, sorted, less the EXCLUDE names (paths relative to the folder). Finding none is an error: a folder the
# build expects code in must not quietly build nothing.
function(kestrova_glob var pattern)
  cmake_parse_arguments(KG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  foreach(name ${KG_EXCLUDE})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name})
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: ${name}, to be left out, does not exist")
    endif()
    list(REMOVE_ITEM found ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: no file matches ${pattern}")
  endif()
  list(SORT found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# Turns on Qt's moc for a target whose sources (headers included) hold Q_OBJECT classes.
function(kestrova_automoc target)
  if(NOT TARGET Qt6::Core)
    message(FATAL_ERROR "${target} asks for AUTOMOC but Qt 6 was not found (find_package(Qt6 ...) first)")
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
endfunction()

# kestrova_library(NAME [AUTOMOC] [EXCLUDE file ...] [DEPS target ...] [PRECOMPILE header ...]): a static library of
# every .cpp in the current source folder and its subfolders, less the EXCLUDE files (a program's main, named relative
# to the folder). DEPS are linked publicly, so users of the library get them too. AUTOMOC adds the folder's headers and
# runs Qt's moc over them, for a library of Qt widgets. The standard library's common headers and the PRECOMPILE ones
# (a third-party library most of its files include) are parsed once for the library, not once per file. A folder
# without sources stops the configuration.
function(kestrova_library name)
  cmake_parse_arguments(KL "AUTOMOC" "" "EXCLUDE;DEPS;PRECOMPILE" ${ARGN})
  if(KL_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kestrova_library(${name}): unknown arguments ${KL_UNPARSED_ARGUMENTS}")
  endif()
  kestrova_glob(sources "*.cpp" EXCLUDE ${KL_EXCLUDE})
  if(KL_AUTOMOC)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND sources ${headers})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${KESTROVA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${KL_DEPS})
  target_precompile_headers(${name} PRIVATE <functional> <map> <memory> <optional> <string> <string_view> <vector>
    ${KL_PRECOMPILE})
  if(KL_AUTOMOC)
    kestrova_automoc(${name})
  endif()
endfunction()

# kestrova_program(NAME SOURCES file ... [AUTOMOC] [LIBS target ...]): a program from the given sources (relative to
# the current folder) linked to LIBS. AUTOMOC runs Qt's moc over its sources.
function(kestrova_program name)
  cmake_parse_arguments(KP "AUTOMOC" "" "SOURCES;LIBS" ${ARGN})
  if(KP_UNPARSED_ARGUMENTS OR NOT KP_SOURCES)
    message(FATAL_ERROR "kestrova_program(${name}): give SOURCES (and only SOURCES, LIBS, AUTOMOC)")
  endif()
  add_executable(${name} ${KP_SOURCES})
  target_compile_options(${name} PRIVATE ${KESTROVA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${KP_LIBS})
  if(KP_AUTOMOC)
    kestrova_automoc(${name})
  endif()
endfunction()

# kestrova_tests([AUTOMOC] [LIBS target ...] [PROGRAMS target ...]): one GoogleTest program per *_test.cpp in the
# current folder and its subfolders. The label comes from the file name: *_pg_test.cpp needs the PostgreSQL server
# ("pg"), *_oci_test.cpp loads ocisim ("oci"), *_e2e_test.cpp runs whole programs ("e2e"), *_gui_test.cpp shows Qt
# widgets on the offscreen platform ("gui"), every other file is a plain unit test ("unit"). Files under a folder's
# fixtures/ are shared helpers, compiled once into a library. PROGRAMS are built before the tests that run them.
function(kestrova_tests)
  cmake_parse_arguments(KT "AUTOMOC" "" "LIBS;PROGRAMS" ${ARGN})
  if(KT_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kestrova_tests: unknown arguments ${KT_UNPARSED_ARGUMENTS}")
  endif()
  kestrova_glob(tests "*_test.cpp")
  list(FILTER tests EXCLUDE REGEX "/fixtures/")
  file(GLOB_RECURSE helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/*.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(fixtures "")
  if(helpers)
    set(fixtures ${folder}_test_fixtures)
    if(KT_AUTOMOC)
      file(GLOB_RECURSE helper_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/*.h)
      list(APPEND helpers ${helper_headers})
    endif()
    add_library(${fixtures} STATIC ${helpers})
    target_compile_options(${fixtures} PRIVATE ${KESTROVA_WARNINGS})
    target_include_directories(${fixtures} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${fixtures} PUBLIC ${KT_LIBS} kestrova_test_support GTest::gtest)
    if(KT_AUTOMOC)
      kestrova_automoc(${fixtures})
    endif()
  endif()
  # The headers every test of the folder parses (GoogleTest, the standard library, and Qt for the widget tests)
  # are compiled once for the folder, by its first test, and used by the others: parsing them again for each test
  # was a sixth of the tests' compile time. The tests of a folder share their compile options and definitions, as
  # that needs (the compiler refuses a precompiled header built otherwise, and -Winvalid-pch says so).
  set(precompiled <gtest/gtest.h> <functional> <map> <memory> <optional> <string> <string_view> <vector>)
  if(KT_AUTOMOC)
    list(APPEND precompiled <QApplication> <QCheckBox> <QLabel> <QLineEdit> <QMessageBox> <QPushButton> <QTest> <QWidget>)
  endif()
  set(precompiled_host "")
  set(environment
    "KESTROVA_BUILD_DIR=${PROJECT_BINARY_DIR}"
    "KESTROVA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "KESTROVA_OCI_LIBRARY=$<TARGET_FILE:ocisim>"
    "OCISIM_COMMAND=$<TARGET_FILE:ocisim_cli>"
    "LC_ALL=C.UTF-8")
  foreach(test_file ${tests})
    get_filename_component(test_name ${test_file} NAME_WE)
    set(target ${folder}_${test_name})
    add_executable(${target} ${test_file})
    # Line tables only (-g1): a sanitizer's report still names the file and line, and the full debug information
    # of the test programs was a tenth of their compile time.
    target_compile_options(${target} PRIVATE ${KESTROVA_WARNINGS} -g1)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${fixtures} ${KT_LIBS} kestrova_test_support GTest::gtest GTest::gtest_main)
    if(precompiled_host)
      target_precompile_headers(${target} REUSE_FROM ${precompiled_host})
    else()
      target_precompile_headers(${target} PRIVATE ${precompiled})
      set(precompiled_host ${target})
    endif()
    if(KT_AUTOMOC)
      kestrova_automoc(${target})
    endif()
    if(KT_PROGRAMS)
      add_dependencies(${target} ${KT_PROGRAMS})
    endif()
    set(test_environment ${environment})
    if(test_name MATCHES "_pg_test$")
      set(label pg)
    elseif(test_name MATCHES "_oci_test$")
      set(label oci)
    elseif(test_name MATCHES "_e2e_test$")
      set(label e2e)
    elseif(test_name MATCHES "_gui_test$")
      set(label gui)
      list(APPEND test_environment "QT_QPA_PLATFORM=offscreen")
    else()
      set(label unit)
    endif()
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS ${label} TIMEOUT 600 ENVIRONMENT "${test_environment}")
  endforeach()
endfunction()
