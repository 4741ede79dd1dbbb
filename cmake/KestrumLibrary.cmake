# kestrum_library(NAME DIR <dir> [DEPS ...]): a static library of every .cpp below <dir>.
# New source files are picked up without touching CMake (CONFIGURE_DEPENDS).
function(kestrum_library name)
  cmake_parse_arguments(KL "" "DIR" "DEPS" ${ARGN})
  # A missing or empty folder is a mistake of the tree, not an empty library.
  if(NOT IS_DIRECTORY "${KL_DIR}")
    message(FATAL_ERROR "${name}: source folder ${KL_DIR} does not exist")
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${KL_DIR}/*.cpp")
  if(NOT srcs)
    message(FATAL_ERROR "${name}: no .cpp files below ${KL_DIR}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${KL_DEPS})
endfunction()

# kestrum_test(NAME DIR <dir> [DEPS ...]): one GoogleTest executable of every .cpp directly in <dir>.
function(kestrum_test name)
  cmake_parse_arguments(KT "" "DIR" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${KT_DIR}/*.cpp")
  if(NOT srcs)
    message(FATAL_ERROR "${name}: no test sources in ${KT_DIR}")
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${KT_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
