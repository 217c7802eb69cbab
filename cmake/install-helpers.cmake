# Installs FILE gzip-compressed as DESTINATION/NAME.gz, NAME being the file's own name or RENAME,
# into COMPONENT (default: the directory's CMAKE_INSTALL_DEFAULT_COMPONENT_NAME). gzip -9n stores
# no name and no time stamp, so the result depends on the content alone; Debian wants manual
# pages and longer documents compressed this way.
#   vardentil_install_gzipped(FILE DESTINATION [RENAME NAME] [COMPONENT COMPONENT])
function(vardentil_install_gzipped file destination)
  cmake_parse_arguments(arg "" "RENAME;COMPONENT" "" ${ARGN})
  get_filename_component(name "${file}" NAME)
  if(arg_RENAME)
    set(name "${arg_RENAME}")
  endif()
  string(MAKE_C_IDENTIFIER "gzip_${destination}_${name}" target)
  # One compressed copy per destination: the same document may go into two packages.
  set(compressed "${CMAKE_CURRENT_BINARY_DIR}/gzip/${target}/${name}.gz")
  file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/gzip/${target}")
  add_custom_command(OUTPUT "${compressed}"
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh "${file}" "${compressed}"
    DEPENDS "${file}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${compressed}")
  if(arg_COMPONENT)
    install(FILES "${compressed}" DESTINATION "${destination}" COMPONENT ${arg_COMPONENT})
  else()
    install(FILES "${compressed}" DESTINATION "${destination}")
  endif()
endfunction()

# Installs the documents that go with every installation into DESTINATION, as part of
# COMPONENT: the README and the user's guides it links to (in doc/, as in the source), the
# changelog and the third-party notices, and the named EXTRA files.
#   vardentil_install_documents(DESTINATION COMPONENT [EXTRA FILE...])
function(vardentil_install_documents destination component)
  cmake_parse_arguments(arg "" "" "EXTRA" ${ARGN})
  vardentil_install_gzipped(${PROJECT_SOURCE_DIR}/README.md ${destination} COMPONENT ${component})
  foreach(guide usage servers safety)
    vardentil_install_gzipped(${PROJECT_SOURCE_DIR}/doc/${guide}.md ${destination}/doc COMPONENT ${component})
  endforeach()
  vardentil_install_gzipped(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${destination} RENAME changelog COMPONENT ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES ${arg_EXTRA} DESTINATION ${destination} COMPONENT ${component})
endfunction()
