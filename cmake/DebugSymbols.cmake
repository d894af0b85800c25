# Release programs handed out stripped, with their debug symbols kept apart:
# -DVRH_SPLIT_DEBUG=ON moves each program's symbols into <build>/symbols/<file>.debug after
# linking (objcopy --only-keep-debug), strips the program and leaves a debug link to that
# file, so a debugger given the symbols folder finds them. tools/package turns it on.
option(VRH_SPLIT_DEBUG "Strip the programs, keeping their debug symbols in symbols/" OFF)

function(vrh_split_debug_symbols target)
  if(NOT VRH_SPLIT_DEBUG)
    return()
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "VRH_SPLIT_DEBUG needs objcopy")
  endif()
  set(symbols ${CMAKE_BINARY_DIR}/symbols/$<TARGET_FILE_NAME:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/symbols
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${symbols}
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${symbols} $<TARGET_FILE:${target}>
    COMMENT "Keeping the debug symbols of ${target} apart and stripping it"
    VERBATIM)
endfunction()
