# Cross-compile for Windows with MinGW-w64:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw.cmake -DMINGW_ARCH=i686|x86_64
# i686 (the default) builds the 32-bit deliverables, x86_64 the test build.
if(NOT MINGW_ARCH)
  set(MINGW_ARCH i686)
endif()
# The compiler checks read this file again in their own projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_ARCH})
set(TOOLCHAIN_PREFIX ${MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER   ${TOOLCHAIN_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++)
set(CMAKE_RC_COMPILER  ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_DLLTOOL      ${TOOLCHAIN_PREFIX}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Linked with lld: smaller programs than GNU ld's (stripped Tessarin.exe: 217 KB
# against 305 KB). Debian's MinGW GCC always runs the linker it was built with,
# /usr/bin/<triple>-ld, and for -fuse-ld=lld that same name ending in .lld, which
# tools/setup.sh links to lld.
find_program(MINGW_LLD ${TOOLCHAIN_PREFIX}-ld.lld NO_CMAKE_FIND_ROOT_PATH)
if(NOT MINGW_LLD)
  message(FATAL_ERROR "${TOOLCHAIN_PREFIX}-ld.lld not found: tools/setup.sh installs lld and links it")
endif()
add_link_options(-fuse-ld=lld)
