# The stand-in host, the tools built on it, and the tests that load the module through it.
if(WIN32)
    # The test programs run under Wine from the build tree: nothing of the compiler's runtime
    # may be left for them to find.
    add_link_options(-static)
    if(CMAKE_CROSSCOMPILING)
        if(CMAKE_SIZEOF_VOID_P EQUAL 8)
            find_program(WINE_PROGRAM wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
            set(wine_packages "apt-get install wine64")
            set(wine_cannot "Wine cannot start on this machine")
        else()
            find_program(WINE_PROGRAM wine)
            set(wine_packages "dpkg --add-architecture i386; apt-get update; apt-get install "
                "wine wine32")
            set(wine_cannot "Wine cannot start on this machine (its kernel runs no 32-bit "
                "programs)")
        endif()
        if(NOT WINE_PROGRAM)
            message(FATAL_ERROR "The Windows test programs run under Wine, which is not "
                "installed (Debian: ${wine_packages}). -DORVALEN_HOST_SIDE=OFF builds only "
                "the module.")
        endif()
        # 32-bit Wine's Windows programs are 32-bit Linux programs too: a kernel that cannot run
        # those cannot run the 32-bit suite, while 64-bit Wine needs no such support. The
        # build's Wine prefix is made here, once; if that fails, the DLL is still built and its
        # file checked, and the suite says it did not run.
        if(NOT DEFINED ORVALEN_WINE_RUNS)
            message(STATUS "Making the build's Wine prefix")
            execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit
                RESULT_VARIABLE wine_ran TIMEOUT 600 OUTPUT_QUIET ERROR_QUIET)
            if(wine_ran EQUAL 0)
                set(ORVALEN_WINE_RUNS ON CACHE BOOL "Wine runs the Windows test programs here")
            else()
                set(ORVALEN_WINE_RUNS OFF CACHE BOOL "Wine runs the Windows test programs here")
            endif()
        endif()
        if(NOT ORVALEN_WINE_RUNS)
            message(WARNING "ORVALEN: ${wine_cannot}: the module suite is not built or run "
                "against the DLL; only the DLL file itself is checked.")
            set(ORVALEN_TESTS OFF)
        endif()
    endif()
endif()
# What the stand-in host and the tools share that is not the host: files written whole or not at
# all, plain numbers, and the way numbers and lists are written.
add_library(common STATIC common/plain_numbers.cpp common/text.cpp)
target_include_directories(common PUBLIC ${PROJECT_SOURCE_DIR})

add_library(minihost STATIC
    minihost/active_host.cpp
    minihost/call_log.cpp
    minihost/camera_access.cpp
    minihost/envelope.cpp
    minihost/host.cpp
    minihost/module_file.cpp
    minihost/panel_toolkit.cpp
    minihost/scene_file.cpp
    minihost/scene_states.cpp
    minihost/session.cpp
)
# The operating system's loader and file system are reached through one file each per system.
if(WIN32)
    target_sources(common PRIVATE common/output_file_windows.cpp)
    target_sources(minihost PRIVATE minihost/module_library_windows.cpp)
else()
    target_sources(common PRIVATE common/output_file_posix.cpp)
    target_sources(minihost PRIVATE minihost/module_library_posix.cpp)
endif()
target_include_directories(minihost PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(minihost PUBLIC common ${CMAKE_DL_LIBS})
if(CMAKE_SYSTEM_PROCESSOR MATCHES "i.86")
    # A plug-in may call the host's services on a stack aligned to 4 bytes only, as the real
    # host allows; the stand-in host's services must cope as the host's do.
    target_compile_options(minihost PRIVATE -mstackrealign)
endif()

if(ORVALEN_TOOLS)
    add_subdirectory(tools/render)
endif()

if(ORVALEN_FUZZ)
    add_subdirectory(tests/fuzz)
endif()

if(ORVALEN_TESTS)
    if(ORVALEN_GTEST_FROM_SOURCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    else()
        find_package(GTest REQUIRED)
    endif()
    include(GoogleTest)
    add_subdirectory(tests)
endif()

if(ORVALEN_BENCH)
    add_subdirectory(bench)
endif()
