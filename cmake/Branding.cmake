# A product team's name on the programs: one JSON file read at configure time (VRH_BRANDING,
# default branding/branding.json). Its fields reach the program files' names, the Windows
# version resource and manifest, the Linux desktop entry, icons and package, and the log
# folder. The page's own texts stay in UI/.
#
# Sets VRH_BRAND_<FIELD> for productName, company, version, description, desktopName,
# packageName, logMaker, maintainer and homepage; VRH_BRAND_ICON_DIR (16..256.png and
# scalable.svg), VRH_BRAND_VERSION_QUAD ("1.2.3.0"), VRH_BRAND_VERSION_COMMAS ("1,2,3,0"),
# VRH_BRAND_ASSEMBLY_NAME ("Company.ProductName", letters and digits only) and the interface
# library vrh_branding with the generated header "branding.h".
set(VRH_BRANDING "${CMAKE_SOURCE_DIR}/branding/branding.json" CACHE FILEPATH "The product's branding file")
get_filename_component(vrh_branding_file "${VRH_BRANDING}" ABSOLUTE)
if(NOT EXISTS "${vrh_branding_file}")
  message(FATAL_ERROR "Branding file not found: ${vrh_branding_file}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${vrh_branding_file}")
get_filename_component(vrh_branding_dir "${vrh_branding_file}" DIRECTORY)
file(READ "${vrh_branding_file}" vrh_branding_json)

function(vrh_brand_field field default pattern)
  string(JSON value ERROR_VARIABLE missing GET "${vrh_branding_json}" ${field})
  if(missing)
    if(default STREQUAL "")
      message(FATAL_ERROR "${vrh_branding_file}: \"${field}\" is required")
    endif()
    set(value "${default}")
  endif()
  if(NOT value MATCHES "${pattern}")
    message(FATAL_ERROR "${vrh_branding_file}: \"${field}\" is \"${value}\", which does not match ${pattern}")
  endif()
  set(VRH_BRAND_${field} "${value}" PARENT_SCOPE)
endfunction()

# Texts go into C strings, resource scripts, XML and desktop entries unescaped: printable
# characters without quotes, backslashes, angle brackets or ampersands.
set(vrh_plain_text "^[^\"\\\\<>&;\n\r\t]+$")
vrh_brand_field(productName "" "${vrh_plain_text}")
vrh_brand_field(company "" "${vrh_plain_text}")
vrh_brand_field(version "" "^[0-9]+\\.[0-9]+\\.[0-9]+$")
vrh_brand_field(description "" "${vrh_plain_text}")
vrh_brand_field(icons "icons" "^[^\"\\\\;]+$")
vrh_brand_field(desktopName "${VRH_BRAND_productName}" "${vrh_plain_text}")
# A Debian package name, also the program files' and the install folders' name.
vrh_brand_field(packageName "" "^[a-z0-9][a-z0-9+.-]+$")
# One folder name: the log folder's maker (small letters on Linux).
vrh_brand_field(logMaker "Vornhal" "^[A-Za-z0-9][A-Za-z0-9 ._-]*$")
vrh_brand_field(maintainer "${VRH_BRAND_company} <packages@invalid>" "^[^\"\\\\;\n]+ <[^<> ]+@[^<> ]+>$")
vrh_brand_field(homepage "https://invalid/" "^https?://[^\" ]+$")

get_filename_component(VRH_BRAND_ICON_DIR "${VRH_BRAND_icons}" ABSOLUTE BASE_DIR "${vrh_branding_dir}")
foreach(icon 16.png 32.png 48.png 64.png 128.png 256.png scalable.svg)
  if(NOT EXISTS "${VRH_BRAND_ICON_DIR}/${icon}")
    message(FATAL_ERROR "${vrh_branding_file}: the icon folder ${VRH_BRAND_ICON_DIR} lacks ${icon}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VRH_BRAND_ICON_DIR}/${icon}")
endforeach()

# Windows keeps each part of a version in 16 bits.
string(REPLACE "." ";" vrh_version_parts "${VRH_BRAND_version}")
foreach(part IN LISTS vrh_version_parts)
  if(part GREATER 65535)
    message(FATAL_ERROR "${vrh_branding_file}: each part of \"version\" must be 65535 or less")
  endif()
endforeach()
set(VRH_BRAND_VERSION_QUAD "${VRH_BRAND_version}.0")
string(REPLACE "." "," VRH_BRAND_VERSION_COMMAS "${VRH_BRAND_VERSION_QUAD}")
string(REGEX REPLACE "[^A-Za-z0-9]" "" vrh_assembly_company "${VRH_BRAND_company}")
string(REGEX REPLACE "[^A-Za-z0-9]" "" vrh_assembly_product "${VRH_BRAND_productName}")
set(VRH_BRAND_ASSEMBLY_NAME "${vrh_assembly_company}.${vrh_assembly_product}")
string(TOLOWER "${VRH_BRAND_logMaker}" VRH_BRAND_LOG_MAKER_LOWER)

# The installed layout (Linux): the programs in lib/<package>/, the page in share/<package>/UI,
# reached from the program's folder by a relative path so any prefix works.
# A program's private folder is lib/<package>, never the multiarch library folder.
set(VRH_INSTALL_PROGRAM_DIR "lib/${VRH_BRAND_packageName}")
set(VRH_INSTALL_PAGE_DIR "share/${VRH_BRAND_packageName}/UI")
file(RELATIVE_PATH VRH_INSTALLED_PAGE_FROM_PROGRAM "/prefix/${VRH_INSTALL_PROGRAM_DIR}" "/prefix/${VRH_INSTALL_PAGE_DIR}")

# For scripts that read the build's names (tools/demo).
set(VRH_BRAND_PACKAGE_NAME "${VRH_BRAND_packageName}" CACHE INTERNAL "")
set(VRH_BRAND_PRODUCT_NAME "${VRH_BRAND_productName}" CACHE INTERNAL "")
configure_file(${CMAKE_CURRENT_LIST_DIR}/branding.h.in ${CMAKE_BINARY_DIR}/generated-branding/branding.h @ONLY)
add_library(vrh_branding INTERFACE)
target_include_directories(vrh_branding INTERFACE ${CMAKE_BINARY_DIR}/generated-branding)
message(STATUS "Branding: ${VRH_BRAND_productName} ${VRH_BRAND_version} by ${VRH_BRAND_company} (package ${VRH_BRAND_packageName})")
