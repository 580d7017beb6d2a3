# Shared build rules: warnings, sanitizers, one static library per source folder, one test program per test file.

set(KESTROVA_WARNINGS -Wall -Wextra)
# GCC 12 reports -Wrestrict inside libstdc++'s std::string concatenation at -O2 when nothing overlaps
# (GCC bug 105329, fixed in GCC 13); our own code never calls memcpy on overlapping buffers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND KESTROVA_WARNINGS -Wno-restrict)
endif()
if(KESTROVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# kestrova_library(NAME DIR [DEPS ...]): a static library of every .cpp in DIR.
function(kestrova_library name)
  cmake_parse_arguments(KL "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A folder whose code is still to come: a header-only library keeps the build whole.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${KL_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${KESTROVA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${KL_DEPS})
endfunction()

# kestrova_tests(LIBS ...): one GoogleTest program per *_test.cpp in the current folder.
# The label comes from the file name: *_pg_test.cpp needs the PostgreSQL server ("pg"),
# *_oci_test.cpp loads ocisim ("oci"), *_e2e_test.cpp runs whole programs ("e2e"),
# every other file is a plain unit test ("unit"). Files in a folder's fixtures/ are shared helpers.
function(kestrova_tests)
  cmake_parse_arguments(KT "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/*.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  # The folder's shared helpers are compiled once, not once per test program.
  set(fixtures "")
  if(helpers)
    set(fixtures ${folder}_test_fixtures)
    add_library(${fixtures} STATIC ${helpers})
    target_compile_options(${fixtures} PRIVATE ${KESTROVA_WARNINGS})
    target_include_directories(${fixtures} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${fixtures} PUBLIC ${KT_LIBS} kestrova_test_support GTest::gtest)
  endif()
  foreach(test_file ${tests})
    get_filename_component(test_name ${test_file} NAME_WE)
    set(target ${folder}_${test_name})
    add_executable(${target} ${test_file})
    target_compile_options(${target} PRIVATE ${KESTROVA_WARNINGS})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${fixtures} ${KT_LIBS} kestrova_test_support GTest::gtest GTest::gtest_main)
    if(test_name MATCHES "_pg_test$")
      set(label pg)
    elseif(test_name MATCHES "_oci_test$")
      set(label oci)
    elseif(test_name MATCHES "_e2e_test$")
      set(label e2e)
    else()
      set(label unit)
    endif()
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS ${label} TIMEOUT 600
      ENVIRONMENT "KESTROVA_BUILD_DIR=${PROJECT_BINARY_DIR};KESTROVA_SOURCE_DIR=${PROJECT_SOURCE_DIR};KESTROVA_OCI_LIBRARY=${PROJECT_BINARY_DIR}/ocisim/libocisim.so;OCISIM_COMMAND=${PROJECT_BINARY_DIR}/ocisim/ocisim;LC_ALL=C.UTF-8")
  endforeach()
endfunction()
