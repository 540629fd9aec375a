# The Debian package of the Linux program (make deb): /usr/bin/kestor, the
# manual page kestor(1) made from package/manual, and under
# /usr/share/doc/kestor the README, the example node, the copyright and the
# changelog, in the shape lintian expects (compressed with gzip -9n).
find_program(GZIP gzip REQUIRED)
set(PACKAGE_DIR ${CMAKE_SOURCE_DIR}/package)
set(PACKAGE_OUT ${CMAKE_BINARY_DIR}/package)
file(GLOB MANUAL_SOURCES CONFIGURE_DEPENDS ${PACKAGE_DIR}/manual/*)

add_custom_command(OUTPUT ${PACKAGE_OUT}/kestor.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGE_OUT}
  COMMAND ${E2E_PYTHON} ${PACKAGE_DIR}/manual/render.py man ${PACKAGE_OUT}/kestor.1
  COMMAND ${GZIP} -9nf ${PACKAGE_OUT}/kestor.1
  DEPENDS ${MANUAL_SOURCES} ${CMAKE_SOURCE_DIR}/README.md
  COMMENT "Writing the manual page kestor(1)")
add_custom_command(OUTPUT ${PACKAGE_OUT}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGE_OUT}
  COMMAND ${GZIP} -9nc ${PACKAGE_DIR}/changelog > ${PACKAGE_OUT}/changelog.gz
  DEPENDS ${PACKAGE_DIR}/changelog)
add_custom_target(package_files ALL DEPENDS ${PACKAGE_OUT}/kestor.1.gz ${PACKAGE_OUT}/changelog.gz)

set(DOC_DIR share/doc/kestor)
install(TARGETS kestor RUNTIME DESTINATION bin)
install(FILES ${PACKAGE_OUT}/kestor.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${PACKAGE_DIR}/copyright ${PACKAGE_OUT}/changelog.gz
        DESTINATION ${DOC_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/node DESTINATION ${DOC_DIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestor)
# The version, from the one header that names it.
file(STRINGS ${CMAKE_SOURCE_DIR}/door/version.h VERSION_LINE REGEX "^#define KESTOR_VERSION ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" CPACK_PACKAGE_VERSION "${VERSION_LINE}")
set(CPACK_PACKAGE_CONTACT "Kestor Dev <dev@kestor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "door lock for BBS nodes")
# CPack puts the summary first and the blank line between paragraphs itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kestor stands in a BBS node's door script in front of a real door. It reads
who the caller is from the BBS drop file, looks the caller up in the sysop's
lock list, and for a listed caller shows a denial screen and leaves a marker
file that the script tests to skip the door.

This is the Linux program: the same door as the DOS program, run on a small
emulated PC whose serial ports lead to the caller's socket, a TCP
connection, standard input and output, or a real serial line.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program loads ncursesw itself when a terminal console starts, out of
# dpkg-shlibdeps's sight: the dependency is named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncursesw6 (>= 6.3+20220423)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
