# The compiler and linker flags of Debian's own packages with every hardening feature on:
# the stack protector, _FORTIFY_SOURCE, format checks, read-only relocations and immediate
# binding (BIND_NOW). They apply to every target defined after this file is included.
#
# The optimisation level and debug information stay the build type's (the package is a
# Release build, as the benchmarks measure; the packaged program is stripped). dpkg-buildflags
# runs in the source directory, so its -ffile-prefix-map keeps this tree's path out of the
# program.
find_program(KAVRINT_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

function(kavrint_dpkg_buildflags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${KAVRINT_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

kavrint_dpkg_buildflags(CPPFLAGS kavrint_deb_cppflags)
kavrint_dpkg_buildflags(CXXFLAGS kavrint_deb_cxxflags)
kavrint_dpkg_buildflags(LDFLAGS kavrint_deb_ldflags)
message(STATUS "Debian hardening: ${kavrint_deb_cppflags} ${kavrint_deb_cxxflags} ${kavrint_deb_ldflags}")
add_compile_options(${kavrint_deb_cppflags} ${kavrint_deb_cxxflags})
add_link_options(${kavrint_deb_ldflags})
