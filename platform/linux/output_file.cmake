target_sources(vrh_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/output_file_posix.cpp)
