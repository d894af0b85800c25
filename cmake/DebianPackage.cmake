# The Linux install layout and its Debian package (cpack -G DEB). Everything is named after the
# branding's package name, so two products built from this tree install side by side:
#   lib/<package>/<package>, lib/<package>/<package>-stdio   the programs
#   bin/<package>                                            a link to the window program
#   share/<package>/UI                                       the page (found from lib/<package>)
#   share/applications/<package>.desktop, share/icons/hicolor/*/apps/<package>.{png,svg}
#   share/doc/<package>/copyright, changelog.gz, share/man/man1/<package>.1.gz
set(pkg ${VRH_BRAND_packageName})
set(brand_icons ${VRH_BRAND_ICON_DIR})

install(TARGETS product-downloader product-downloader-stdio RUNTIME DESTINATION ${VRH_INSTALL_PROGRAM_DIR})
file(RELATIVE_PATH program_from_bin /prefix/bin /prefix/${VRH_INSTALL_PROGRAM_DIR}/${pkg})
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK \"${program_from_bin}\" \"\${bin}/${pkg}\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/${pkg} -> ${program_from_bin}\")")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/UI/ DESTINATION ${VRH_INSTALL_PAGE_DIR})
install(FILES ${CMAKE_BINARY_DIR}/generated/page-settings.json DESTINATION ${VRH_INSTALL_PAGE_DIR})

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/desktop-entry.in ${CMAKE_BINARY_DIR}/package/${pkg}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/${pkg}.desktop DESTINATION share/applications)
install(FILES ${brand_icons}/scalable.svg DESTINATION share/icons/hicolor/scalable/apps RENAME ${pkg}.svg)
foreach(size 16 32 48 64 128 256)
  install(FILES ${brand_icons}/${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${pkg}.png)
endforeach()

# What Debian asks of every package: a copyright file, a compressed changelog, a manual page.
string(TIMESTAMP package_year "%Y" UTC)
string(TIMESTAMP package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/copyright.in ${CMAKE_BINARY_DIR}/package/copyright @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/program.1.in ${CMAKE_BINARY_DIR}/package/${pkg}.1 @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(page changelog ${pkg}.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/${page}.gz
    COMMAND ${GZIP_PROGRAM} -9nkf ${CMAKE_BINARY_DIR}/package/${page}
    DEPENDS ${CMAKE_BINARY_DIR}/package/${page})
endforeach()
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz ${CMAKE_BINARY_DIR}/package/${pkg}.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION share/doc/${pkg})
install(FILES ${CMAKE_BINARY_DIR}/package/${pkg}.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${pkg})
set(CPACK_PACKAGE_VERSION ${VRH_BRAND_version})
set(CPACK_PACKAGE_VENDOR ${VRH_BRAND_company})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${VRH_BRAND_description})
set(CPACK_PACKAGE_DESCRIPTION "${VRH_BRAND_productName} opens one window that downloads the product's\ninstaller archive, checks and unpacks it, and runs the installer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VRH_BRAND_maintainer})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VRH_BRAND_homepage})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The installed layout has no other component; cpack installs what the build made.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
