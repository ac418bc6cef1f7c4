# The versions a build carries, from their one source each: the project's (project() in the top
# CMakeLists.txt) and the LZMA SDK's (its 7zVersion.h). kvpack compiles them in through
# generated/kv_version.h; the stub and the runtime library carry them in their resources KVINFO,
# made from generated/kvinfo/kvsfx.txt and zudada.txt (lines of key=value; the library is not
# built with the SDK).
set(KV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${KV_GENERATED_DIR}/kv_version.h CONTENT
"// Generated: the versions of this build.
#pragma once
#define KV_VERSION \"@PROJECT_VERSION@\"
#define KV_LZMA_SDK_VERSION \"@KV_LZMA_SDK_VERSION@\"
" @ONLY)
file(CONFIGURE OUTPUT ${KV_GENERATED_DIR}/kvinfo/kvsfx.txt CONTENT
"version=@PROJECT_VERSION@
lzma-sdk=@KV_LZMA_SDK_VERSION@
" @ONLY)
file(CONFIGURE OUTPUT ${KV_GENERATED_DIR}/kvinfo/zudada.txt CONTENT "version=@PROJECT_VERSION@
" @ONLY)
