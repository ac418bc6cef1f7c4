# The extraction's pure rules (output paths), one list for the stub's build and the fuzzer's.
set(KV_EXTRACT_RULES_SOURCES ${CMAKE_CURRENT_LIST_DIR}/extract_rules.cpp)
