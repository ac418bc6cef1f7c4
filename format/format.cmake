# The package format and its pure rules, the bottom of every build: byte order, PE headers,
# UTF-8 and UTF-16 texts, the package layout and header, the 7z signature and start header, the
# resource and string-table ids, the entry-name rule, the limits and buffer sizes, the package
# settings' format, and the LZMA encoder kvpack compresses headers with. Portable C++ over bytes;
# the stub, the runtime library, kvpack, the fuzzer and the host tests build it from this one list.
# The encoder is a library of its own, since only kvpack links the SDK's encoder.
set(KV_FORMAT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KV_FORMAT_SOURCES
  ${KV_FORMAT_DIR}/entry_names.cpp
  ${KV_FORMAT_DIR}/folder_variables.cpp
  ${KV_FORMAT_DIR}/name_case.cpp
  ${KV_FORMAT_DIR}/package_layout.cpp
  ${KV_FORMAT_DIR}/package_settings.cpp
  ${KV_FORMAT_DIR}/pe_headers.cpp
  ${KV_FORMAT_DIR}/settings_checks.cpp
  ${KV_FORMAT_DIR}/seven_zip_format.cpp
  ${KV_FORMAT_DIR}/utf_text.cpp)
if(NOT TARGET kvformat)
  add_library(kvformat STATIC ${KV_FORMAT_SOURCES})
  get_filename_component(kv_format_root ${KV_FORMAT_DIR} DIRECTORY)
  target_include_directories(kvformat PUBLIC ${kv_format_root})
  target_link_libraries(kvformat PUBLIC lzmasdk)
endif()
