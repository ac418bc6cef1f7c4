# The portable part of common/: byte order, PE headers, UTF-8 and UTF-16 texts, the package
# limits and the package settings' format; one library for the extractor, the runtime library and
# kvpack (built in both halves).
add_library(kvformat STATIC ${CMAKE_CURRENT_LIST_DIR}/pe_headers.cpp
            ${CMAKE_CURRENT_LIST_DIR}/utf_text.cpp
            ${CMAKE_CURRENT_LIST_DIR}/folder_variables.cpp
            ${CMAKE_CURRENT_LIST_DIR}/package_settings.cpp
            ${CMAKE_CURRENT_LIST_DIR}/settings_checks.cpp)
target_include_directories(kvformat PUBLIC ${CMAKE_SOURCE_DIR})
