# Writes OUTPUT, the definition of NAMESPACE::SYMBOL holding the bytes of INPUT; it includes
# HEADER, the generated declaration, so the two cannot disagree. With MINIFIER (terser's
# command), the bytes are INPUT minified.
get_filename_component(input_name ${INPUT} NAME)
get_filename_component(input_folder ${INPUT} DIRECTORY)
# With EXPAND_INCLUDES, each line `// #include "<file>"` becomes the bytes of <file>, from
# INPUT's folder (INPUT is then a text; anything else is taken byte for byte).
set(expanded ${INPUT})
if(EXPAND_INCLUDES)
  file(READ ${INPUT} original)
  string(REGEX MATCHALL "(^|\n)[ ]*// #include \"[^\"\n]+\"" includes "${original}")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE ".*// #include \"([^\"]+)\"" "\\1" name "${line}")
    file(READ ${input_folder}/${name} part)
    string(REGEX REPLACE "^\n" "" directive "${line}")
    string(REPLACE "${directive}" "${part}" original "${original}")
  endforeach()
  set(expanded ${OUTPUT}.js)
  file(WRITE ${expanded} "${original}")
endif()
if(DEFINED MINIFIER)
  # Debian's node modules folder: terser's own modules live there, and a node that is not
  # Debian's does not search it by itself.
  set(ENV{NODE_PATH} "/usr/share/nodejs:/usr/lib/nodejs:$ENV{NODE_PATH}")
  # Local names only: top-level names are the page's globals, and nothing is renamed that the
  # shell or the page reaches by name.
  execute_process(
    COMMAND ${MINIFIER} ${expanded} --compress --mangle
    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "terser could not minify ${INPUT} (${result}):\n${errors}")
  endif()
  # Each placeholder (__NAME__) the shell replaces once must survive, exactly as often.
  file(READ ${expanded} original)
  string(REGEX MATCHALL "__[A-Z][A-Z0-9_]*__" placeholders "${original}")
  list(REMOVE_DUPLICATES placeholders)
  foreach(placeholder IN LISTS placeholders)
    string(REGEX MATCHALL "${placeholder}" before "${original}")
    string(REGEX MATCHALL "${placeholder}" after "${text}")
    list(LENGTH before before_count)
    list(LENGTH after after_count)
    if(after_count EQUAL 0 OR after_count GREATER before_count)
      message(FATAL_ERROR "minifying ${INPUT} changed how often ${placeholder} occurs "
                          "(${before_count} before, ${after_count} after)")
    endif()
  endforeach()
  string(HEX "${text}" hex)
else()
  file(READ ${expanded} hex HEX)
endif()
string(LENGTH "${hex}" hex_length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
math(EXPR length "${hex_length} / 2")
file(WRITE ${OUTPUT}
  "// Generated from ${input_name}; do not edit.\n#include \"${HEADER}\"\n\n"
  "namespace ${NAMESPACE} {\nnamespace {\nconstexpr char kBytes[] = {${bytes} '\\0'};\n}\n"
  "const std::string_view ${SYMBOL}{kBytes, ${length}};\n}\n")
