# Warning level, sanitizers and hardening shared by every target.
set(RVI_WARN -Wall -Wextra -Wno-unused-parameter)
if(RVI_WERROR)
  list(APPEND RVI_WARN -Werror)
endif()

# Test programs are compiled without optimisation: their own speed does not
# matter, and optimising thousands of assertion macros costs most of a build.
# The library under test keeps the build type's optimisation.
set(RVI_TEST_OPT -O0 CACHE STRING "Optimisation flags of the test programs")

set(RVI_SAN_FLAGS "")
if((RVI_SANITIZE OR RVI_FUZZ) AND RVI_TSAN)
  message(FATAL_ERROR "RVI_TSAN excludes RVI_SANITIZE and RVI_FUZZ")
endif()
if(RVI_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "RVI_FUZZ needs clang (CC=clang CXX=clang++)")
endif()
if(RVI_SANITIZE OR RVI_FUZZ)
  set(RVI_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
  # One build serves the tests and the fuzz targets: the coverage hooks the
  # fuzzer needs are inert in a program that does not link the fuzzer.
  if(RVI_FUZZ)
    list(APPEND RVI_SAN_FLAGS -fsanitize=fuzzer-no-link)
  endif()
elseif(RVI_TSAN)
  set(RVI_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
add_compile_options(${RVI_SAN_FLAGS})
# A sanitizer report needs file and line of each frame, nothing more: line
# tables alone make the objects of the instrumented builds a fraction of the
# size and their compiling and linking faster.
if(RVI_SANITIZE OR RVI_FUZZ OR RVI_TSAN)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(RVI_LINE_TABLES -gline-tables-only)
  else()
    set(RVI_LINE_TABLES -g1)
  endif()
  foreach(lang C CXX)
    foreach(cfg RELWITHDEBINFO DEBUG)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1${RVI_LINE_TABLES}\\2"
             CMAKE_${lang}_FLAGS_${cfg} "${CMAKE_${lang}_FLAGS_${cfg}}")
    endforeach()
  endforeach()
endif()
add_link_options(${RVI_SAN_FLAGS})
# The test programs' own code carries no coverage hooks: only the fuzz targets
# read them (from the library and their own code), and hooking every
# comparison of thousands of assertions costs compile and run time.
set(RVI_TEST_NOCOV "")
if(RVI_FUZZ)
  set(RVI_TEST_NOCOV -fno-sanitize=fuzzer-no-link)
endif()

# The library binds its references to its own data objects inside itself
# (-Bsymbolic), so a program that reads or writes one of them (the tests, the
# peer, the benchmarks and the fuzz targets reach into the modules) must
# address the library's object through the GOT: a copy of it in the program
# (a copy relocation, g++'s default for position-independent executables)
# would be a second object the library never sees.  clang addresses external
# data so by default; the option says so.  An application of the public
# header alone names no data object of the library (rvi_apply_warn_flags).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(RVI_LIB_DATA_FLAGS -mno-direct-extern-access)
else()
  set(RVI_LIB_DATA_FLAGS -fno-direct-access-external-data)
endif()

# The warnings alone: the library itself, and the applications of the public
# header (the examples, tests/link).
function(rvi_apply_warn_flags tgt)
  target_compile_options(${tgt} PRIVATE ${RVI_WARN})
endfunction()

# A program that reaches into the modules: the warnings, and the library's data
# objects addressed through the GOT.
function(rvi_apply_flags tgt)
  rvi_apply_warn_flags(${tgt})
  target_compile_options(${tgt} PRIVATE ${RVI_LIB_DATA_FLAGS})
endfunction()
