# The release's Windows archive, made from the DLLs the windows-x86 and windows-x64 presets
# built and tested:
#
#   cmake -DROOT=SOURCE_FOLDER -DDIST=OUTPUT_FOLDER -P cmake/release.cmake
#
# writes DIST/Orvalen-VERSION-windows.zip holding win32/Orvalen.p, win64/Orvalen.p, the install
# guide, the licence and the changelog. VERSION is read from the project() line, where it is
# said once. The archive is made beside its name and renamed into place, so a failed run leaves
# the previous one as it was.
cmake_minimum_required(VERSION 3.25)

file(READ ${ROOT}/CMakeLists.txt top)
if(NOT top MATCHES "project\\(Orvalen VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "release: no project(Orvalen VERSION x.y.z) in ${ROOT}/CMakeLists.txt")
endif()
set(VERSION ${CMAKE_MATCH_1})

set(stage ${DIST}/.Orvalen-${VERSION}-windows)
file(REMOVE_RECURSE ${stage})
foreach(pair "win32;windows-x86" "win64;windows-x64")
    list(GET pair 0 folder)
    list(GET pair 1 preset)
    set(dll ${ROOT}/build/${preset}/Orvalen.p)
    if(NOT EXISTS ${dll})
        message(FATAL_ERROR "release: ${dll} is not built: run cmake --workflow --preset ${preset}")
    endif()
    file(MAKE_DIRECTORY ${stage}/${folder})
    file(COPY_FILE ${dll} ${stage}/${folder}/Orvalen.p)
endforeach()
configure_file(${ROOT}/docs/install-windows.txt ${stage}/INSTALL.txt @ONLY NEWLINE_STYLE CRLF)
file(COPY_FILE ${ROOT}/LICENSE ${stage}/LICENSE.txt)
file(COPY_FILE ${ROOT}/CHANGELOG.md ${stage}/CHANGELOG.md)

set(archive ${DIST}/Orvalen-${VERSION}-windows.zip)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf ${archive}.partial --format=zip
        win32/Orvalen.p win64/Orvalen.p INSTALL.txt LICENSE.txt CHANGELOG.md
    WORKING_DIRECTORY ${stage}
    RESULT_VARIABLE zipped)
file(REMOVE_RECURSE ${stage})
if(NOT zipped EQUAL 0)
    file(REMOVE ${archive}.partial)
    message(FATAL_ERROR "release: cannot write ${archive}")
endif()
file(RENAME ${archive}.partial ${archive})
message(STATUS "release: ${archive}")
