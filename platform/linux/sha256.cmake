pkg_check_modules(OPENSSL_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)

target_sources(vrh_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sha256_openssl.cpp)
target_link_libraries(vrh_core PUBLIC PkgConfig::OPENSSL_CRYPTO)
