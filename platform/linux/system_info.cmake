find_package(OpenSSL REQUIRED)

target_sources(vrh_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cpu_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_info.cpp
)
target_link_libraries(vrh_core PUBLIC OpenSSL::Crypto)
