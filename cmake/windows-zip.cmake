# The Windows zip that `make windows` writes: vardentil-VERSION-win32.zip (win64 for a 64-bit
# build) with one folder of that name holding both programs (stripped), README.txt, LICENSE.txt
# and THIRD-PARTY-NOTICES.txt, the text files with Windows line ends.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(zip_arch win32)
  set(VARDENTIL_WINDOWS_PROGRAMS_RUN "They are 32-bit programs and run on 32-bit and 64-bit Windows.")
else()
  set(zip_arch win64)
  set(VARDENTIL_WINDOWS_PROGRAMS_RUN "They are 64-bit programs, for 64-bit Windows.")
endif()
set(VARDENTIL_WINDOWS_ZIP_FOLDER vardentil-${PROJECT_VERSION}-${zip_arch})
set(VARDENTIL_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/${VARDENTIL_WINDOWS_ZIP_FOLDER}.zip)
set(zip_work ${CMAKE_BINARY_DIR}/zip)
set(zip_stage ${zip_work}/${VARDENTIL_WINDOWS_ZIP_FOLDER})
file(MAKE_DIRECTORY ${zip_stage})

configure_file(${CMAKE_CURRENT_LIST_DIR}/windows-readme.txt.in ${zip_work}/README.txt.lf @ONLY)
set(zip_texts)
foreach(pair "${zip_work}/README.txt.lf=README.txt" "${PROJECT_SOURCE_DIR}/LICENSE=LICENSE.txt"
             "${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES=THIRD-PARTY-NOTICES.txt")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${from} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${zip_stage}/${to} "${text}")
  list(APPEND zip_texts ${zip_stage}/${to})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${from})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/windows-readme.txt.in)

add_custom_command(OUTPUT ${VARDENTIL_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Vardentil> $<TARGET_FILE:vardentil-cli> ${zip_stage}
  COMMAND ${CMAKE_STRIP} ${zip_stage}/$<TARGET_FILE_NAME:Vardentil> ${zip_stage}/$<TARGET_FILE_NAME:vardentil-cli>
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VARDENTIL_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${VARDENTIL_WINDOWS_ZIP} --format=zip ${VARDENTIL_WINDOWS_ZIP_FOLDER}
  WORKING_DIRECTORY ${zip_work}
  DEPENDS Vardentil vardentil-cli ${zip_texts}
  COMMENT "Packing ${VARDENTIL_WINDOWS_ZIP_FOLDER}.zip"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${VARDENTIL_WINDOWS_ZIP})
