# The windowed program: GTK 3 window and WebKitGTK web view. Kept out of vrh_core so the
# headless tests never need a display.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(gui_resource_dir ${CMAKE_CURRENT_SOURCE_DIR}/resources)
set(gui_resource_c ${CMAKE_CURRENT_BINARY_DIR}/product_downloader_resources.c)
file(GLOB gui_icon_files ${gui_resource_dir}/icons/*.png)
add_custom_command(
  OUTPUT ${gui_resource_c}
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --sourcedir=${gui_resource_dir}
          --target=${gui_resource_c} ${gui_resource_dir}/product-downloader.gresource.xml
  DEPENDS ${gui_resource_dir}/product-downloader.gresource.xml ${gui_icon_files}
  COMMENT "Embedding the program's icons")

add_library(vrh_gui STATIC
  ${CMAKE_SOURCE_DIR}/platform/linux/gtk_host_window.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/webkit_web_view.cpp
  run_host.cpp
)
target_link_libraries(vrh_gui PUBLIC vrh_core PkgConfig::GTK3 PkgConfig::WEBKITGTK)
# The generated resource source is plain C from GLib's tool; hold it to no pedantic rules.
set_source_files_properties(${gui_resource_c} PROPERTIES COMPILE_OPTIONS "-Wno-pedantic;-Wno-overlength-strings")

# The resource table registers itself from a constructor, so every program links its object
# directly (an archive member nothing names would be left out).
add_library(vrh_gui_resources OBJECT ${gui_resource_c})
target_link_libraries(vrh_gui_resources PRIVATE PkgConfig::GTK3)

add_executable(product-downloader main.cpp instance_guards.cpp)
target_link_libraries(product-downloader PRIVATE vrh_gui vrh_gui_resources)
set_target_properties(product-downloader PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(product-downloader ui_folder)

include(GNUInstallDirs)
install(TARGETS product-downloader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The page folder lies beside the program file.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/UI/ DESTINATION ${CMAKE_INSTALL_BINDIR}/UI)
install(FILES ${gui_resource_dir}/product-downloader.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${gui_resource_dir}/icons/product-downloader.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${gui_resource_dir}/icons/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME product-downloader.png)
endforeach()
