# After every link of the program: the system-name update finds the field by the first
# "P^" in the executable file, so a build whose first "P^" is anything else is refused.
add_executable(kavrint_field_check tools/check_system_name_field.cc)
target_link_libraries(kavrint_field_check PRIVATE kavrint_core)
target_compile_options(kavrint_field_check PRIVATE ${KAVRINT_WARNINGS})

add_dependencies(kavrint kavrint_field_check)
add_custom_command(TARGET kavrint POST_BUILD
  COMMAND kavrint_field_check --reject $<TARGET_FILE:kavrint>
  COMMENT "Checking the system-name field of kavrint"
  VERBATIM)
