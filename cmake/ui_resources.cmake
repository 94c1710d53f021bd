# Runs with cmake -P after the user interface is built: lists every file of
# the built folder in a GResource description and compiles it to C source.
#   -DUI_DIR=<built folder> -DXML=<description> -DOUT=<C source>
#   -DC_NAME=<symbol prefix> -DPREFIX=<resource prefix> -DCOMPILER=<glib-compile-resources>
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE files RELATIVE "${UI_DIR}" "${UI_DIR}/*")
list(SORT files)
if(NOT "index.html" IN_LIST files)
  message(FATAL_ERROR "The user interface build left no index.html in ${UI_DIR}")
endif()
set(content "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${PREFIX}\">\n")
foreach(f IN LISTS files)
  string(APPEND content "    <file>${f}</file>\n")
endforeach()
string(APPEND content "  </gresource>\n</gresources>\n")
file(WRITE "${XML}" "${content}")
execute_process(
  COMMAND "${COMPILER}" --target=${OUT} --generate-source --manual-register --c-name=${C_NAME}
          --sourcedir=${UI_DIR} ${XML}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed for the user interface")
endif()
