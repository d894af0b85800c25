# Each library sees its own headers and those of the libraries it links, and nothing else:
# its include root in the build tree holds a link to its own folder only (or to the headers
# it names), so an include of a folder the library does not link fails to compile.
#
#   vrh_include_root(<target> <folder> [HEADERS <file>...])
#
# <folder> is a path under the source root ("bridge", "platform"); it is reached as
# "<folder>/<file>.h". With HEADERS only those files of the folder are visible.
function(vrh_include_root target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "HEADERS")
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  if(arg_HEADERS)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS arg_HEADERS)
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder}/${header} ${root}/${folder}/${header} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
