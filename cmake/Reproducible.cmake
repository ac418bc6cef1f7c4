# Reproducible outputs, for both halves: no build folder in any object (the compiler's names of
# source files, as in __FILE__ and the symbol tables, are taken relative to the source, build and
# LZMA SDK folders; the SDK's map is in LzmaSdk.cmake) and, on the Windows side, no link time
# stamp in the PE headers. Included before any target is made, so that every target gets them.
# Where two maps match, the one given later wins: the build folder may lie in the source folder.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=src>"
                    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
if(CMAKE_CROSSCOMPILING)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
