# Installs the build into PREFIX, as packaging does, and checks that the folder holds what a Linux
# desktop needs to show the program: the launcher steadix.desktop naming the program and an icon
# found beside it, that icon at 256 px, and the icons the program itself loads.
# Usage: cmake -DBUILD_DIR=... -DPREFIX=... -P check_installed_tree.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

foreach(path IN ITEMS steadix steadix.desktop steadix.png assets/icons/steadix_16.png
                      assets/icons/steadix_256.png)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "the installed folder has no ${path}")
  endif()
endforeach()

# Whole lines, looked for in the one text (a list would split the categories at semicolons).
file(READ "${PREFIX}/steadix.desktop" entry)
set(entry "\n${entry}")
function(expect_line line)
  string(FIND "${entry}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "steadix.desktop lacks the line ${line}")
  endif()
endfunction()
expect_line("[Desktop Entry]")
expect_line("Name=Steadix")
expect_line("Icon=steadix")
expect_line("Categories=AudioVideo;Video;")
if(NOT entry MATCHES "\nExec=steadix( [^\n]*)?\n")
  message(FATAL_ERROR "steadix.desktop does not start steadix")
endif()

# A PNG's width and height are the two big-endian words after its IHDR tag.
file(READ "${PREFIX}/steadix.png" header HEX OFFSET 12 LIMIT 12)
if(NOT header STREQUAL "494844520000010000000100")
  message(FATAL_ERROR "steadix.png is not a 256 x 256 PNG: ${header}")
endif()
