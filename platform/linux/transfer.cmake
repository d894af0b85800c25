if(NOT TARGET PkgConfig::CURL)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
endif()

target_sources(vrh_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/body_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_attempt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_service_curl.cpp
)
target_link_libraries(vrh_core PUBLIC PkgConfig::CURL)
