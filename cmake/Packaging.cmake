# Installing and packaging: the installed folder is the shipped program, the executable with its
# data beside it (assets/, and ffmpeg/bin when a build of FFmpeg has been placed in the source
# tree), which is where the program looks for them. No bin/ or share/: the program finds its
# data relative to its own folder.
if(NOT TARGET steadix)
  return()
endif()

install(TARGETS steadix RUNTIME DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION assets)

# FFmpeg is not part of the repository; a release build copies one into ffmpeg/bin first (or
# names another folder that holds ffmpeg and ffprobe). Looked for when installing, so it may be
# put there after configuring.
set(STEADIX_FFMPEG_DIR "${PROJECT_SOURCE_DIR}/ffmpeg/bin"
    CACHE PATH "Folder with the ffmpeg and ffprobe programs to ship in ffmpeg/bin")
install(DIRECTORY ${STEADIX_FFMPEG_DIR}/ DESTINATION ffmpeg/bin USE_SOURCE_PERMISSIONS OPTIONAL)

# On Windows the Qt libraries and plugins travel with the program. Qt 6.4 has no windeployqt for
# a cross build, so there the files are named here: the Qt libraries we link, the plugins the
# program loads at run time (found in these folders beside the executable) and the MinGW runtime.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  foreach(lib IN ITEMS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
    install(FILES $<TARGET_FILE:${lib}> DESTINATION .)
  endforeach()
  foreach(plugin IN ITEMS platforms:QWindowsIntegrationPlugin tls:QSchannelBackendPlugin
                          styles:QWindowsVistaStylePlugin)
    string(REPLACE ":" ";" plugin "${plugin}")
    list(GET plugin 0 plugin_dir)
    list(GET plugin 1 plugin_target)
    if(NOT TARGET Qt6::${plugin_target})
      message(FATAL_ERROR "The Qt build has no ${plugin_target}, which the program needs")
    endif()
    install(FILES $<TARGET_FILE:Qt6::${plugin_target}> DESTINATION ${plugin_dir})
  endforeach()
  foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
      message(FATAL_ERROR "The compiler does not know where ${dll} is")
    endif()
    install(FILES ${dll_path} DESTINATION .)
  endforeach()
# Native Windows builds use windeployqt, through Qt's deployment script. Qt's default puts the
# executable in bin/; ours sits at the top of the folder, so the script is told so before it
# runs. On Linux Qt comes from the system.
elseif(WIN32 AND COMMAND qt_generate_deploy_app_script)
  qt_generate_deploy_app_script(TARGET steadix FILENAME_VARIABLE steadix_deploy_script
                                NO_UNSUPPORTED_PLATFORM_ERROR)
  install(CODE "set(QT_DEPLOY_BIN_DIR .)")
  install(SCRIPT ${steadix_deploy_script})
endif()

set(CPACK_PACKAGE_NAME "Steadix")
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts a video to a constant bit rate MP4")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR "ZIP")
# One folder inside the zip, named after the release, that the user unpacks and runs from.
set(CPACK_PACKAGE_FILE_NAME "Steadix-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
