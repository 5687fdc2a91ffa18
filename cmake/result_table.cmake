# Writes the SDK's README from its template, with the table of result codes
# made from include/ftpman/result_text.h (the names and sentences) and
# include/ftpman/ftpman.h (the numbers), so that the table is written once.
#   cmake -DINCLUDE_DIR=... -DTEMPLATE=README.md.in -DOUTPUT=README.md -P result_table.cmake
# The template's @FTPMAN_RESULT_ROWS@ becomes one row per code, 0 and 1 first,
# then the errors from -2 down.
foreach(input INCLUDE_DIR TEMPLATE OUTPUT)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "result_table.cmake needs -D${input}=...")
  endif()
endforeach()

file(READ ${INCLUDE_DIR}/ftpman/ftpman.h interface)
file(READ ${INCLUDE_DIR}/ftpman/result_text.h texts)

# The numbers: "ResultName = -4," in the enum of result codes.
string(REGEX MATCHALL "Result[A-Za-z]+ = -?[0-9]+" assignments "${interface}")
foreach(assignment ${assignments})
  string(REGEX MATCH "^(Result[A-Za-z]+) = (-?[0-9]+)$" _ "${assignment}")
  set(code_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

# The entries of kResultTexts, up to the "};" that ends it:
#   {ResultName, "ResultName", "a sentence" "in parts"},
string(FIND "${texts}" "kResultTexts[] = {" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "no kResultTexts in result_text.h")
endif()
string(SUBSTRING "${texts}" ${begin} -1 block)
string(FIND "${block}" "\n};" end)
string(SUBSTRING "${block}" 0 ${end} block)
if(block MATCHES ";")  # it would split CMake's lists
  message(FATAL_ERROR "a sentence of kResultTexts holds a ';'")
endif()
string(REPLACE "\n" " " block "${block}")
string(REGEX MATCHALL "{Result[A-Za-z]+, \"[^\"]*\",[^}]*}" entries "${block}")
string(REGEX MATCHALL "{Result" starts "${block}")
list(LENGTH entries count)
list(LENGTH starts expected)
if(count EQUAL 0 OR NOT count EQUAL expected)
  message(FATAL_ERROR "read ${count} of the ${expected} entries of kResultTexts")
endif()

set(rows "")
foreach(entry ${entries})
  string(REGEX MATCH "^{(Result[A-Za-z]+), \"([^\"]*)\",(.*)}$" _ "${entry}")
  set(identifier ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  set(sentence ${CMAKE_MATCH_3})
  if(NOT DEFINED code_${identifier} OR NOT name STREQUAL identifier)
    message(FATAL_ERROR "no number for the entry ${entry}")
  endif()
  string(REGEX MATCHALL "\"[^\"]*\"" parts "${sentence}")
  string(REPLACE "\"" "" explanation "${parts}")
  string(REPLACE ";" "" explanation "${explanation}")
  set(code ${code_${name}})
  # Sorted by a key of four digits: 0 and 1 first, then -2, -4, ...
  if(code LESS 0)
    math(EXPR key "1000 - ${code}")
  else()
    set(key ${code})
  endif()
  string(LENGTH "${key}" digits)
  while(digits LESS 4)
    set(key "0${key}")
    string(LENGTH "${key}" digits)
  endwhile()
  list(APPEND rows "${key}| ${code} | `${name}` | ${explanation} |")
endforeach()
list(SORT rows)
list(TRANSFORM rows REPLACE "^[0-9]+" "")
list(JOIN rows "\n" FTPMAN_RESULT_ROWS)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
