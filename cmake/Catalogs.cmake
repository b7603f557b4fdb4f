# The catalogs of po/, compiled by gettext's msgfmt (which checks each against its format too) and
# built into the platform library as bytes: ${QNF_CATALOG_SOURCE} is the generated source.
find_program(QNF_MSGFMT msgfmt REQUIRED)
set(QNF_CATALOG_LANGUAGES "German=de" "French=fr" "Spanish=es" "ChineseSimplified=zh_CN")
set(qnf_catalog_pairs "")
set(qnf_catalog_files "")
foreach(row IN LISTS QNF_CATALOG_LANGUAGES)
  string(REPLACE "=" ";" row "${row}")
  list(GET row 0 enumerator)
  list(GET row 1 code)
  set(po ${PROJECT_SOURCE_DIR}/po/${code}.po)
  set(mo ${CMAKE_BINARY_DIR}/catalogs/${code}.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/catalogs
    COMMAND ${QNF_MSGFMT} --check --output-file=${mo} ${po}
    DEPENDS ${po} VERBATIM)
  list(APPEND qnf_catalog_pairs "${enumerator}=${mo}")
  list(APPEND qnf_catalog_files ${mo})
endforeach()
set(QNF_CATALOG_SOURCE ${CMAKE_BINARY_DIR}/catalogs/Catalogs.cpp)
string(REPLACE ";" "," qnf_catalog_argument "${qnf_catalog_pairs}")
add_custom_command(OUTPUT ${QNF_CATALOG_SOURCE}
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${QNF_CATALOG_SOURCE}" "-DCATALOGS=${qnf_catalog_argument}"
          -P ${PROJECT_SOURCE_DIR}/cmake/EmbedCatalogs.cmake
  DEPENDS ${qnf_catalog_files} ${PROJECT_SOURCE_DIR}/cmake/EmbedCatalogs.cmake VERBATIM)
