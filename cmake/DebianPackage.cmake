# The Debian package: its own files and its control data. `cpack` in the build directory
# writes kavrint_<version>_<arch>.deb.
#
# Debian wants the manual page and the changelog compressed with gzip -9n (no name and no
# time stamp inside, so the same tree gives the same package), the copyright in the
# machine-readable form beside the documentation, and a stripped program.
find_program(KAVRINT_GZIP gzip REQUIRED)
find_program(KAVRINT_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)

# The package's version is the project's; the changelog's latest entry must name it.
file(STRINGS packaging/changelog kavrint_changelog_head LIMIT_COUNT 1)
if(NOT kavrint_changelog_head MATCHES "^kavrint \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${kavrint_changelog_head}\", "
                      "not with the entry of version ${PROJECT_VERSION}")
endif()

set(kavrint_deb_files ${PROJECT_BINARY_DIR}/debian)
set(kavrint_deb_gzipped)
foreach(pair "docs/kavrint.1|kavrint.1.gz" "packaging/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(
    OUTPUT ${kavrint_deb_files}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kavrint_deb_files}
    COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${KAVRINT_GZIP}
            ${PROJECT_SOURCE_DIR}/${source} ${kavrint_deb_files}/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND kavrint_deb_gzipped ${kavrint_deb_files}/${name})
endforeach()
add_custom_target(kavrint_debian_files ALL DEPENDS ${kavrint_deb_gzipped})

# The program stripped as Debian strips its own (no symbols, no .comment or .note), then
# checked again: the system-name update needs the field's marker to stay the first "P^".
find_program(KAVRINT_STRIP NAMES ${CMAKE_STRIP} strip REQUIRED)
install(CODE "
  set(kavrint_installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kavrint\")
  execute_process(COMMAND \"${KAVRINT_STRIP}\" --strip-unneeded --remove-section=.comment
                          --remove-section=.note \"\${kavrint_installed}\" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND \"$<TARGET_FILE:kavrint_field_check>\" --reject \"\${kavrint_installed}\"
                  COMMAND_ERROR_IS_FATAL ANY)")

install(FILES ${kavrint_deb_files}/kavrint.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${kavrint_deb_files}/changelog.gz packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME kavrint)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrint)
set(CPACK_PACKAGE_VENDOR "The Kavrint developers")
set(CPACK_PACKAGE_CONTACT "Kavrint developers <kavrint@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time on line per node from FidoNet mailer logs")
# Lines of at most 80 columns; cpack puts the summary before them.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Kavrint tells the sysop of a FidoNet system how long each remote node spent\n"
  "on line with it. It reads the mailer's logs, adds up every node's session\n"
  "time, keeps the figures from run to run in a statistics file, and writes a\n"
  "framed 80-column report of current, total and average minutes per node.\n"
  "Its screens delete records from the statistics and store the BBS's name\n"
  "for the report's header. Run from cron, it writes its screen as plain text.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
