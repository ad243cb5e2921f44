# Shared build rules of the project.

# Adds every folder below ROOT that holds a CMakeLists.txt. No folder with one
# lies below another with one, so nothing is added twice.
function(kh_add_subdirs root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(d ${l} DIRECTORY)
    add_subdirectory(${d})
  endforeach()
endfunction()

# Compiler settings every target of ours gets.
function(kh_target_defaults target)
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE NOMINMAX
    _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KH_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A program with a wide entry point (wmain / wWinMain).
#   kh_add_program(NAME SOURCES ... [LIBS ...] [WINDOWS])
function(kh_add_program name)
  cmake_parse_arguments(A "WINDOWS" "" "SOURCES;LIBS" ${ARGN})
  if(A_WINDOWS)
    add_executable(${name} WIN32 ${A_SOURCES})
  else()
    add_executable(${name} ${A_SOURCES})
  endif()
  kh_target_defaults(${name})
  target_link_options(${name} PRIVATE -municode)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# A GoogleTest program, run by ctest under Wine as one process.
#   kh_add_test(NAME SOURCES ... [LIBS ...] [TIMEOUT s] [DEPENDS targets...]
#               [PRIVATE_SCREEN WxH] [ARGS ...] [PROGRAM target])
# DEPENDS names programs the test starts, so they are built first.
# PRIVATE_SCREEN runs it in a private copy of the prefix on its own X screen
# (scripts/run-private.sh): for tests with fixed object names or that need the
# foreground, which other tests' windows would take.
# PROGRAM runs another test's program (with ARGS) instead of building one.
function(kh_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT;PRIVATE_SCREEN;PROGRAM" "SOURCES;LIBS;DEPENDS;LABELS;ARGS" ${ARGN})
  if(A_PROGRAM)
    set(program ${A_PROGRAM})
  else()
    set(program ${name})
    add_executable(${name} ${A_SOURCES})
    kh_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
    if(A_DEPENDS)
      add_dependencies(${name} ${A_DEPENDS})
    endif()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 180)
  endif()
  if(A_PRIVATE_SCREEN)
    add_test(NAME ${name}
      COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/run-private.sh ${A_PRIVATE_SCREEN} $<TARGET_FILE:${program}> ${A_ARGS}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  else()
    add_test(NAME ${name} COMMAND ${program} ${A_ARGS} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
  # Under Wine a program that faults can still end with exit code 0 (the
  # debugger it starts decides): its crash report fails the test instead.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "KH_SOURCE_DIR=${CMAKE_SOURCE_DIR};KH_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    FAIL_REGULAR_EXPRESSION "Unhandled (page fault|exception)")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# Copies a data file next to the programs at build time.
function(kh_copy_to_bin target file)
  get_filename_component(fname ${file} NAME)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${CMAKE_BINARY_DIR}/bin/${fname})
endfunction()
