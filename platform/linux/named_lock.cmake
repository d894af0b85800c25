target_sources(vrh_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/named_lock.cpp)
