target_sources(vrh_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/owner_only_file.cpp)
