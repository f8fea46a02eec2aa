# Build guards. `make test` builds and runs only the test configuration, while the benchmarks
# (release) and the fuzz targets (clang) are built only when someone measures or fuzzes; these
# checks make the faults that only those configurations would meet fail `make test`:
#
# - every static library links whole, with nothing but what it declares, into a throwaway
#   program (link_check/<library>, built with everything else): a library that uses another
#   without declaring it fails the build here, whatever link order the programs that happen to
#   link both give it;
# - build_guard.release_asm_names: sources that give symbols assembler-level names (`__asm__`
#   labels) compile with the release configuration's optimisation, which splits functions into
#   hot and cold parts named after them;
# - build_guard.shared_link_as_fuzz: every shared library links as the fuzz configuration links
#   it, without the sanitizer runtime (clang puts it into programs only; a shared library leaves
#   the runtime's symbols to the program that loads it).

# tqn_no_undefined_links(<config> <compiler id> <out var>): whether shared libraries of that
# configuration can link with -Wl,--no-undefined. gcc links the sanitizer runtime into a
# sanitized shared library; clang does not, so there the runtime's symbols stay undefined.
function(tqn_no_undefined_links config compiler out)
  if(compiler STREQUAL "Clang" AND NOT config STREQUAL "release")
    set(${out} OFF PARENT_SCOPE)
  else()
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()

# tqn_link_no_undefined(<shared library>): the library refuses to link while anything it uses is
# undeclared, in every configuration where that check can be made. It is spelt -z defs, so that
# the fuzz-link guard tells it from a -Wl,--no-undefined given by hand, which it keeps.
function(tqn_link_no_undefined target)
  tqn_no_undefined_links(${TQN_CONFIG} ${CMAKE_CXX_COMPILER_ID} _ok)
  if(_ok)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
  set_property(GLOBAL APPEND PROPERTY TQN_NO_UNDEFINED_TARGETS ${target})
endfunction()

# tqn_link_either_form(<library> <shared form> <static form>): a static library that uses one
# of the stand-ins built in two forms declares it in the form that fits who links it: the shared
# form inside a shared library (libparlane.so) and in a program that shares the host library
# with the modules it loads (TQN_SHARED_FORMS set: the room host), the static archive in any
# other program and in a shared library that sets TQN_STATIC_FORMS (the tests' shared copy of
# the code under test, which carries the stand-ins' test interfaces the shared forms do not
# export).
function(tqn_link_either_form target shared static)
  set(_in_shared $<AND:$<NOT:$<BOOL:$<TARGET_PROPERTY:TQN_STATIC_FORMS>>>,$<OR:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>,$<BOOL:$<TARGET_PROPERTY:TQN_SHARED_FORMS>>>>)
  target_link_libraries(${target} PUBLIC $<IF:${_in_shared},${shared},${static}>)
endfunction()

function(_tqn_targets_under dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s ${_subdirs})
    _tqn_targets_under(${s} _below)
    list(APPEND _targets ${_below})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# Called once, after every folder has been added.
function(tqn_add_build_guards)
  if(NOT TQN_CONFIG STREQUAL "test")
    return()
  endif()
  _tqn_targets_under(${CMAKE_SOURCE_DIR} _all)
  tqn_no_undefined_links(fuzz Clang _fuzz_no_undefined)
  get_property(_no_undefined GLOBAL PROPERTY TQN_NO_UNDEFINED_TARGETS)

  # The programs' main is weak: a library that brings its own (the test main) keeps it.
  file(WRITE ${CMAKE_BINARY_DIR}/link_check/main.cc
       "__attribute__((weak)) int main() { return 0; }\n")
  add_library(tqn_link_check_main OBJECT ${CMAKE_BINARY_DIR}/link_check/main.cc)
  set(_shared "")
  foreach(t ${_all})
    get_target_property(_type ${t} TYPE)
    get_target_property(_excluded ${t} EXCLUDE_FROM_ALL)
    if(_excluded)
      continue()
    endif()
    if(_type STREQUAL "STATIC_LIBRARY")
      add_executable(link_check_${t} $<TARGET_OBJECTS:tqn_link_check_main>)
      # Whole, then once more as a plain item for its dependencies (libraries that use each
      # other come back after it).
      target_link_libraries(link_check_${t} PRIVATE
        -Wl,--whole-archive $<TARGET_FILE:${t}> -Wl,--no-whole-archive ${t})
      set_target_properties(link_check_${t} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/link_check OUTPUT_NAME ${t})
    elseif(_type STREQUAL "SHARED_LIBRARY" OR _type STREQUAL "MODULE_LIBRARY")
      # A library whose -z defs tqn_link_no_undefined gave is linked without it when the fuzz
      # configuration would not give it; any other such option stays.
      set(_drop 0)
      if(t IN_LIST _no_undefined AND NOT _fuzz_no_undefined)
        set(_drop 1)
      endif()
      string(APPEND _shared "${t}\t$<TARGET_FILE:${t}>\t${_drop}\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/link_check/shared_libraries.txt CONTENT "${_shared}")

  set(_guard ${TQN_PYTHON} ${CMAKE_SOURCE_DIR}/tools/build/build_guard.py)
  add_test(NAME build_guard.release_asm_names
           COMMAND ${_guard} release-asm-names ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  add_test(NAME build_guard.shared_link_as_fuzz
           COMMAND ${_guard} shared-link-as-fuzz ${CMAKE_BINARY_DIR}
                   ${CMAKE_BINARY_DIR}/link_check/shared_libraries.txt)
  set_tests_properties(build_guard.release_asm_names build_guard.shared_link_as_fuzz
                       PROPERTIES LABELS "unit;build_guard" TIMEOUT 600)
endfunction()
