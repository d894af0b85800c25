target_sources(vrh_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/errno_codes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/work_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/writable_file.cpp
)
