pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

target_sources(vrh_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/zip_reader_libzip.cpp)
target_link_libraries(vrh_core PUBLIC PkgConfig::LIBZIP)
