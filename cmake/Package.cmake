# make package: a Debian package made with CPack, holding kvpack (/usr/bin), both stubs and
# runtime folders (/usr/lib/kvsfx/x86 and x64, where kvpack looks for them relative to its own
# program file) and kvpack's manual page, depending on 7zip (7zz makes the archives). The
# Windows products come from the two sub-builds into bin/ and bin/x64/.
set(KV_MANUAL ${CMAKE_BINARY_DIR}/kvpack.1.gz)
add_custom_command(OUTPUT ${KV_MANUAL}
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/tools/kvpack/kvpack.1 > ${KV_MANUAL}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/kvpack/kvpack.1)
add_custom_target(kvpack_manual ALL DEPENDS ${KV_MANUAL})

install(TARGETS kvpack RUNTIME DESTINATION bin)
install(FILES ${KV_MANUAL} DESTINATION share/man/man1)
foreach(kv_arch_dir "x86;${KV_BIN_DIR}" "x64;${KV_BIN_DIR}/x64")
  list(GET kv_arch_dir 0 kv_arch)
  list(GET kv_arch_dir 1 kv_dir)
  install(FILES ${kv_dir}/kvsfx.exe DESTINATION lib/kvsfx/${kv_arch})
  install(DIRECTORY ${kv_dir}/runtime DESTINATION lib/kvsfx/${kv_arch})
endforeach()
# The package is made from what the build made; packaging builds nothing (make package builds
# first), so that packing in the middle of a test run leaves the programs under test alone.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds self-extracting packages for Windows")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kvpack makes a single Windows executable of a folder of \
files: the extractor stub (32-bit or 64-bit) with the files appended as 7z archives. Started on \
Windows, the package leads its user through a short wizard and installs the files.")
set(CPACK_PACKAGE_CONTACT "kvsfx maintainers <kvsfx@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_DEPENDS 7zip)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
