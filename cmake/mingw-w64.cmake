# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix:
# the posix thread model, so std::thread and std::mutex work).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DLW_WIN_PREFIX=DIR
#
# LW_WIN_PREFIX is the folder that holds the Windows builds of Qt, Qwt,
# libxlsxwriter, minizip and QtKeychain (scripts/package-windows makes it in its
# cache and passes it). Test programs run through wine64, so ctest works as on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_lw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_lw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_lw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_lw_triple}-windres)

# try_compile() reads this file again in a project of its own: the prefix goes along.
if(NOT LW_WIN_PREFIX AND DEFINED ENV{LW_WIN_PREFIX})
    set(LW_WIN_PREFIX "$ENV{LW_WIN_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LW_WIN_PREFIX)
if(LW_WIN_PREFIX)
    set(ENV{LW_WIN_PREFIX} "${LW_WIN_PREFIX}")
    list(APPEND CMAKE_PREFIX_PATH "${LW_WIN_PREFIX}")
endif()

# Libraries and headers come from the MinGW sysroot and the prefix only; the
# programs (moc, uic, rcc, pkg-config) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${_lw_triple} ${LW_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks at the Windows .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "${LW_WIN_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under Wine (wine64 is not on PATH in Debian).
find_program(LW_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(LW_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${LW_WINE64})
endif()
