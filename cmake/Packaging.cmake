# Installing and packaging: the installed folder is the shipped program, the executables with
# their data beside them (assets/, and ffmpeg/bin when a build of FFmpeg has been placed in the
# source tree), which is where the programs look for them. No bin/ or share/: the programs find
# their data relative to their own folder. steadix-cli sits beside the window and finds the same
# FFmpeg; a build without the window ships it alone.
if(NOT TARGET steadix AND NOT TARGET steadix-cli)
  return()
endif()

if(TARGET steadix)
  install(TARGETS steadix RUNTIME DESTINATION .)
  # The window runs the update check as a child process and looks for it beside itself.
  if(TARGET steadix_update_check)
    install(TARGETS steadix_update_check RUNTIME DESTINATION .)
  endif()
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION assets)
  # A launcher for Linux desktops and its icon, at the top of the folder so that they are found
  # when unpacked; the README says where to copy them for the desktop's menus.
  if(UNIX AND NOT APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/ui/steadix.desktop DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/steadix_256.png DESTINATION . RENAME steadix.png)
  endif()
endif()
if(TARGET steadix-cli)
  install(TARGETS steadix-cli RUNTIME DESTINATION .)
endif()

# FFmpeg is not part of the repository; a release build copies one into ffmpeg/bin first (or
# names another folder that holds ffmpeg and ffprobe). Looked for when installing, so it may be
# put there after configuring.
set(STEADIX_FFMPEG_DIR "${PROJECT_SOURCE_DIR}/ffmpeg/bin"
    CACHE PATH "Folder with the ffmpeg and ffprobe programs to ship in ffmpeg/bin")
install(DIRECTORY ${STEADIX_FFMPEG_DIR}/ DESTINATION ffmpeg/bin USE_SOURCE_PERMISSIONS OPTIONAL)

# On Windows the Qt libraries and plugins travel with the program. Qt 6.4 has no windeployqt for
# a cross build, so there the files are named here: the Qt libraries the window and the update
# check link (Network: the update check, and the window's local socket to later starts;
# steadix-cli needs Core alone), the plugins they load
# at run time (found in these folders beside the executable), Qt's own texts and the MinGW
# runtime.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(shipped_dlls)
  set(qt_libs Qt6::Core)
  set(qt_plugins)
  if(TARGET steadix)
    list(APPEND qt_libs Qt6::Gui Qt6::Widgets Qt6::Network)
    set(qt_plugins platforms:QWindowsIntegrationPlugin tls:QSchannelBackendPlugin
                   styles:QWindowsVistaStylePlugin)
  endif()
  foreach(lib IN LISTS qt_libs)
    install(FILES $<TARGET_FILE:${lib}> DESTINATION .)
    list(APPEND shipped_dlls $<TARGET_FILE_NAME:${lib}>)
  endforeach()
  foreach(plugin IN LISTS qt_plugins)
    string(REPLACE ":" ";" plugin "${plugin}")
    list(GET plugin 0 plugin_dir)
    list(GET plugin 1 plugin_target)
    if(NOT TARGET Qt6::${plugin_target})
      message(FATAL_ERROR "The Qt build has no ${plugin_target}, which the program needs")
    endif()
    install(FILES $<TARGET_FILE:Qt6::${plugin_target}> DESTINATION ${plugin_dir})
    list(APPEND shipped_dlls ${plugin_dir}/$<TARGET_FILE_NAME:Qt6::${plugin_target}>)
  endforeach()
  foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
      message(FATAL_ERROR "The compiler does not know where ${dll} is")
    endif()
    install(FILES ${dll_path} DESTINATION .)
    list(APPEND shipped_dlls ${dll})
  endforeach()
  # These DLLs come with their symbols (Debian's libstdc++-6.dll is 24 MB with them, 2 MB
  # without); stripped like our executables when CPack asks, which shrinks the ZIP by half.
  foreach(dll IN LISTS shipped_dlls)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dll}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  endforeach()
  # The window has DejaVu Sans built in (ui/CMakeLists.txt); its licence travels with it.
  set(STEADIX_FALLBACK_FONT_LICENSE "/usr/share/doc/fonts-dejavu-core/copyright"
      CACHE FILEPATH "The licence of the built-in DejaVu Sans, shipped in licenses/")
  if(TARGET steadix)
    install(FILES "${STEADIX_FALLBACK_FONT_LICENSE}" DESTINATION licenses RENAME DejaVu-fonts.txt)
  endif()
  # Qt's texts (the choosers' buttons and the like) in the languages Qt translates, looked for in
  # translations/ beside the executable. The .qm files do not depend on the platform, so the
  # build machine's own (Debian's qt6-translations-l10n, the same Qt version) serve.
  if(TARGET steadix)
    set(STEADIX_QT_TRANSLATIONS_DIR "/usr/share/qt6/translations"
        CACHE PATH "Folder with Qt's qtbase_*.qm files to ship in translations/")
    file(GLOB qt_texts ${STEADIX_QT_TRANSLATIONS_DIR}/qtbase_*.qm)
    if(NOT qt_texts)
      message(FATAL_ERROR "No qtbase_*.qm in ${STEADIX_QT_TRANSLATIONS_DIR} (qt6-translations-l10n)")
    endif()
    install(FILES ${qt_texts} DESTINATION translations)
  endif()
# Native Windows builds use windeployqt, through Qt's deployment script. Qt's default puts the
# executable in bin/; ours sits at the top of the folder, so the script is told so before it
# runs. On Linux Qt comes from the system.
elseif(WIN32 AND COMMAND qt_generate_deploy_app_script)
  install(CODE "set(QT_DEPLOY_BIN_DIR .)")
  foreach(app IN ITEMS steadix steadix_update_check steadix-cli)
    if(TARGET ${app})
      qt_generate_deploy_app_script(TARGET ${app} FILENAME_VARIABLE deploy_script
                                    NO_UNSUPPORTED_PLATFORM_ERROR)
      install(SCRIPT ${deploy_script})
    endif()
  endforeach()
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
