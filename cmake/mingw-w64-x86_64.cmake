# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix thread model) and runs the
# results under Wine, so ctest and GoogleTest's discovery work on this machine.
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DVRH_WINDOWS_DEPS=$PWD/build-windows-deps/prefix
#
# VRH_WINDOWS_DEPS is the prefix tools/windows-deps fills (libzip, GoogleTest); it defaults to
# build-windows-deps/prefix beside this folder's parent.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VRH_MINGW_TRIPLE x86_64-w64-mingw32)
# The -posix compilers carry std::thread and std::mutex; the -win32 ones do not.
find_program(CMAKE_C_COMPILER NAMES ${VRH_MINGW_TRIPLE}-gcc-posix ${VRH_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VRH_MINGW_TRIPLE}-g++-posix ${VRH_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VRH_MINGW_TRIPLE}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${VRH_MINGW_TRIPLE}-gcc-ar-posix ${VRH_MINGW_TRIPLE}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${VRH_MINGW_TRIPLE}-gcc-ranlib-posix ${VRH_MINGW_TRIPLE}-ranlib REQUIRED)

# Toolchain files are read again for every try_compile: pass the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VRH_WINDOWS_DEPS)
if(NOT VRH_WINDOWS_DEPS)
  get_filename_component(_vrh_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(VRH_WINDOWS_DEPS "${_vrh_source_root}/build-windows-deps/prefix")
endif()
set(VRH_WINDOWS_DEPS "${VRH_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built Windows dependencies")

# Search the mingw sysroot and the dependency prefix for libraries and headers, the host
# for programs. The host's /usr stays out: its headers would shadow the mingw C library's
# (tools/windows-deps links the header-only nlohmann-json into the prefix instead).
set(CMAKE_FIND_ROOT_PATH "${VRH_WINDOWS_DEPS}" /usr/${VRH_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# zlib: only the static archive, so nothing needs zlib1.dll at run time.
set(ZLIB_USE_STATIC_LIBS ON)

# Static runtime: without it every program ends with 53 under Wine unless WINEPATH names the
# mingw DLLs, and a shipped program would need them beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(BUILD_SHARED_LIBS OFF CACHE BOOL "Static libraries only")

find_program(VRH_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VRH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VRH_WINE}")
endif()
