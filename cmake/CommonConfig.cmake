# One place for the flags every target shares.
add_library(steadix_common INTERFACE)
target_compile_features(steadix_common INTERFACE cxx_std_23)
target_compile_definitions(steadix_common INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
  QT_DISABLE_DEPRECATED_UP_TO=0x060400)
if(MSVC)
  target_compile_options(steadix_common INTERFACE /W4 /utf-8 $<$<BOOL:${STEADIX_WERROR}>:/WX>)
else()
  target_compile_options(steadix_common INTERFACE -Wall -Wextra -Wpedantic
    $<$<BOOL:${STEADIX_WERROR}>:-Werror>)
endif()

# The release settings, in one generated header.
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/build_settings.h @ONLY)
add_library(steadix_settings INTERFACE)
target_include_directories(steadix_settings INTERFACE ${PROJECT_BINARY_DIR}/generated)
