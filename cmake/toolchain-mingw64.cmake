# Cross-build for 64-bit Windows with Debian's mingw-w64 (the POSIX-thread variant: the win32 one has no std::mutex).
# ORU_QT_WINDOWS names the unpacked Qt for Windows; ORU_BOOST_INCLUDE a folder that holds only boost/, so that the
# host's /usr/include never reaches the Windows include path.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORU_MINGW_TRIPLE x86_64-w64-mingw32)
set(ORU_MINGW_SYSROOT /usr/${ORU_MINGW_TRIPLE})

set(CMAKE_C_COMPILER ${ORU_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORU_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORU_MINGW_TRIPLE}-windres)

set(ORU_QT_WINDOWS "" CACHE PATH "Unpacked Qt for Windows (mingw)")
set(ORU_BOOST_INCLUDE "" CACHE PATH "Folder whose only entry is boost/")
if(NOT ORU_QT_WINDOWS OR NOT EXISTS "${ORU_QT_WINDOWS}/lib/cmake/Qt5")
    message(FATAL_ERROR "ORU_QT_WINDOWS must name the unpacked Qt for Windows (scripts/windows/build sets it)")
endif()
# Passed on to the compiler checks' own projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORU_QT_WINDOWS ORU_BOOST_INCLUDE)

set(CMAKE_FIND_ROOT_PATH ${ORU_MINGW_SYSROOT} ${ORU_QT_WINDOWS})
set(CMAKE_PREFIX_PATH ${ORU_QT_WINDOWS})
# Build tools (Qt's moc, rcc, qmlcachegen; lrelease, rsvg-convert, python) are the host's programs.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(ORU_BOOST_INCLUDE)
    set(Boost_INCLUDE_DIR ${ORU_BOOST_INCLUDE} CACHE PATH "Boost headers (the boost folder alone)")
    set(Boost_NO_BOOST_CMAKE ON CACHE BOOL "")
    set(Boost_NO_SYSTEM_PATHS ON CACHE BOOL "")
endif()
