# System DLLs that are no KnownDLLs (bcrypt, dwmapi, winhttp) are delay-loaded: an import at
# load time would be looked for beside the program first, where a planted file of that name
# would run inside the elevated program. Delay-loaded, each is loaded on its first call, after
# the program has restricted the search to the system folder (platform::RestrictLibrarySearch).
#
#   vrh_delay_loaded_system_library(winhttp)  ->  target vrh::delay_winhttp
#
# The delay-import library is made at configure time from mingw's import library: its __imp_
# symbols name the exports, dlltool writes the delay-load form of the same.
function(vrh_delay_loaded_system_library name)
  find_library(_vrh_import_${name} NAMES lib${name}.a REQUIRED)
  set(folder ${CMAKE_BINARY_DIR}/delay-load)
  set(def ${folder}/${name}.def)
  set(lib ${folder}/lib${name}_delay.a)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${CMAKE_NM} ${_vrh_import_${name}} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CMAKE_NM} could not read ${_vrh_import_${name}}")
  endif()
  string(REGEX MATCHALL "__imp_[A-Za-z0-9_@]+" imports "${symbols}")
  list(REMOVE_DUPLICATES imports)
  list(TRANSFORM imports REPLACE "^__imp_" "  ")
  string(TOUPPER ${name} upper)
  list(JOIN imports "\n" exports)
  file(WRITE ${def} "LIBRARY \"${upper}.dll\"\nEXPORTS\n${exports}\n")
  execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${upper}.dll --output-delaylib ${lib}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CMAKE_DLLTOOL} could not make ${lib}")
  endif()
  add_library(vrh::delay_${name} STATIC IMPORTED GLOBAL)
  set_target_properties(vrh::delay_${name} PROPERTIES IMPORTED_LOCATION ${lib})
endfunction()
