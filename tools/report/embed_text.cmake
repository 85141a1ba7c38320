# Writes OUTPUT, a header holding the page's style sheet (STYLE) and its script (SCRIPTS, files separated by
# '|', in order) as raw string literals, so that the report page carries them inline without reading any file
# at run time. The script files are parts of one program: they are joined inside one strict-mode function, so
# that what they declare stays out of the page's global scope.
set(delimiter "g729_page")

function(read_checked file out)
  file(READ "${file}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string's end delimiter ')${delimiter}\"'")
  endif()
  # The page carries the text inside a <style> or <script> element, which the first end tag would close.
  string(TOLOWER "${text}" lower)
  string(FIND "${lower}" "</script" end_script)
  string(FIND "${lower}" "</style" end_style)
  if(NOT end_script EQUAL -1 OR NOT end_style EQUAL -1)
    message(FATAL_ERROR "${file} holds an end tag (</script or </style), which would end its element in the page")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_checked("${STYLE}" style)
set(script "\"use strict\";\n(function () {\n")
string(REPLACE "|" ";" script_files "${SCRIPTS}")
foreach(file IN LISTS script_files)
  read_checked("${file}" part)
  string(APPEND script "${part}\n")
endforeach()
string(APPEND script "})();\n")

set(header "// Generated from tools/report/report_page*.css and *.js by embed_text.cmake: do not edit.\n")
string(APPEND header "#pragma once\n\nnamespace g729::tools::report {\n")
string(APPEND header "inline constexpr char report_page_style[] = R\"${delimiter}(${style})${delimiter}\";\n")
string(APPEND header "inline constexpr char report_page_script[] = R\"${delimiter}(${script})${delimiter}\";\n")
string(APPEND header "\n}  // namespace g729::tools::report\n")
# Rewritten only when changed, so that a rebuild does not recompile the page for nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT "${previous}" STREQUAL "${header}")
  file(WRITE "${OUTPUT}" "${header}")
endif()
