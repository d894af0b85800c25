pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

target_sources(vrh_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/zip_reader_libzip.cpp ${CMAKE_CURRENT_LIST_DIR}/zip_prefetch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_central_directory.cpp)
target_link_libraries(vrh_core PUBLIC PkgConfig::LIBZIP)

# Deflated entries go through ISA-L where the system has it; libzip's zlib inflate otherwise.
option(VRH_USE_ISAL "Inflate deflated ZIP entries with ISA-L when it is available" ON)
if(VRH_USE_ISAL)
  pkg_check_modules(ISAL QUIET IMPORTED_TARGET libisal)
endif()
if(VRH_USE_ISAL AND ISAL_FOUND)
  message(STATUS "ZIP inflate: ISA-L ${ISAL_VERSION}")
  target_sources(vrh_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/zip_inflate_isal.cpp)
  target_link_libraries(vrh_core PUBLIC PkgConfig::ISAL)
else()
  message(STATUS "ZIP inflate: libzip (zlib)")
  target_sources(vrh_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/zip_inflate_libzip.cpp)
endif()
