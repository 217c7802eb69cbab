# Installs FILE gzip-compressed as DESTINATION/NAME.gz, NAME being the file's own name or RENAME.
# gzip -9n stores no name and no time stamp, so the result depends on the content alone; Debian
# wants manual pages and longer documents compressed this way.
#   vardentil_install_gzipped(FILE DESTINATION [RENAME NAME])
function(vardentil_install_gzipped file destination)
  cmake_parse_arguments(arg "" "RENAME" "" ${ARGN})
  get_filename_component(name "${file}" NAME)
  if(arg_RENAME)
    set(name "${arg_RENAME}")
  endif()
  set(compressed "${CMAKE_CURRENT_BINARY_DIR}/gzip/${name}.gz")
  file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/gzip")
  add_custom_command(OUTPUT "${compressed}"
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh "${file}" "${compressed}"
    DEPENDS "${file}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${destination}_${name}" target)
  add_custom_target(${target} ALL DEPENDS "${compressed}")
  install(FILES "${compressed}" DESTINATION "${destination}")
endfunction()
