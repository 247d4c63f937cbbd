# One place for the flags every target shares.
add_library(steadix_common INTERFACE)
target_compile_features(steadix_common INTERFACE cxx_std_23)
# Small header-only helpers that more than one library needs (common/).
target_include_directories(steadix_common INTERFACE ${PROJECT_SOURCE_DIR}/common)
# No silent conversions between bytes and text; string concatenations built in one allocation
# (QStringBuilder: a `+` chain is a lazy builder until it is assigned to a QString, so never
# keep one in `auto`).
target_compile_definitions(steadix_common INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_CAST_FROM_BYTEARRAY
  QT_USE_QSTRINGBUILDER QT_STRICT_ITERATORS QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_DISABLE_DEPRECATED_UP_TO=0x060400)
if(MSVC)
  target_compile_options(steadix_common INTERFACE /W4 /utf-8 $<$<BOOL:${STEADIX_WERROR}>:/WX>)
else()
  target_compile_options(steadix_common INTERFACE -Wall -Wextra -Wpedantic
    -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor -Wsuggest-override -Wextra-semi
    $<$<BOOL:${STEADIX_WERROR}>:-Werror>)
endif()

# Clang 16 to 18 have the conditionally trivial special members that libstdc++'s std::expected
# needs but still announce the older concepts level, so libstdc++ 12 hides std::expected from
# them (the fuzz build uses clang).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  target_compile_options(steadix_common INTERFACE -U__cpp_concepts -D__cpp_concepts=202002L)
endif()

# The release settings, in one generated header.
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/build_settings.h @ONLY)
add_library(steadix_settings INTERFACE)
target_include_directories(steadix_settings INTERFACE ${PROJECT_BINARY_DIR}/generated)
