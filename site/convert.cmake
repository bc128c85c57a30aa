# Converts the UTF-8 text file SRC to EUC-KR at DST with ICONV. The result is
# written beside DST first and renamed, so a failed conversion leaves no
# half-converted file behind, and the failure stops the build.
get_filename_component(dir ${DST} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(
  COMMAND ${ICONV} -f UTF-8 -t EUC-KR ${SRC}
  OUTPUT_FILE ${DST}.part
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${DST}.part)
  message(FATAL_ERROR "${SRC}: cannot be converted to EUC-KR: ${err}")
endif()
file(RENAME ${DST}.part ${DST})
