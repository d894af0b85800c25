pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)

target_sources(vrh_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/process_posix.cpp)
target_link_libraries(vrh_core PUBLIC PkgConfig::GLIB)
