# The 7z decoder's sources, one list for every build of it: the stub's (with the Windows file), and
# kvpack's, the host tests' and the fuzzer's (with the POSIX file). Pure: it reads its input
# through a read interface (the image file of its platform, or memory) and knows nothing of
# windows or of the run.
set(KV_ARCHIVE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KV_ARCHIVE_SOURCES
  ${KV_ARCHIVE_DIR}/archive_reader.cpp
  ${KV_ARCHIVE_DIR}/block_coders.cpp
  ${KV_ARCHIVE_DIR}/block_decoder.cpp
  ${KV_ARCHIVE_DIR}/archive_memory_input.cpp
  ${KV_ARCHIVE_DIR}/entry_cursor.cpp)
if(WIN32)
  list(APPEND KV_ARCHIVE_SOURCES ${KV_ARCHIVE_DIR}/archive_file_win.cpp)
else()
  list(APPEND KV_ARCHIVE_SOURCES ${KV_ARCHIVE_DIR}/archive_file_posix.cpp)
endif()
