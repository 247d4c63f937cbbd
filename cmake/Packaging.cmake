# Installing and packaging: the installed folder is the shipped program, the executable with its
# data beside it (assets/, and ffmpeg/bin when a build of FFmpeg has been placed in the source
# tree), which is where the program looks for them. No bin/ or share/: the program finds its
# data relative to its own folder.
if(NOT TARGET steadix)
  return()
endif()

install(TARGETS steadix RUNTIME DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION assets)

# FFmpeg is not part of the repository; a release build copies one into ffmpeg/bin first.
# Looked for when installing, so it may be put there after configuring.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ffmpeg/bin/ DESTINATION ffmpeg/bin
        USE_SOURCE_PERMISSIONS OPTIONAL)

# On Windows the Qt libraries and plugins travel with the program (windeployqt, through Qt's
# deployment script). Qt's default puts the executable in bin/; ours sits at the top of the
# folder, so the script is told so before it runs. On Linux Qt comes from the system.
if(WIN32 AND COMMAND qt_generate_deploy_app_script)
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
