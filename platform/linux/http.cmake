pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

target_sources(vrh_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/curl_errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/curl_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_client_curl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/split_url.cpp
)
target_link_libraries(vrh_core PUBLIC PkgConfig::CURL)
