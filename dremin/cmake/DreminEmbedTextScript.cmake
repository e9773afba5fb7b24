# Writes OUTPUT, the definitions of NAMESPACE::<each of SYMBOLS> holding the bytes of the
# matching file of INPUTS (both lists separated by "|"); it includes HEADER, the generated
# declarations, so the two cannot disagree. With MINIFIER (terser's command), the bytes are
# each input minified. In an input, each line `// #include "<file>"` becomes the bytes of
# <file>, from that input's folder; an input without one is taken byte for byte.
string(REPLACE "|" ";" inputs "${INPUTS}")
string(REPLACE "|" ";" symbols "${SYMBOLS}")
if(DEFINED MINIFIER)
  # Debian's node modules folder: terser's own modules live there, and a node that is not
  # Debian's does not search it by itself.
  set(ENV{NODE_PATH} "/usr/share/nodejs:/usr/lib/nodejs:$ENV{NODE_PATH}")
endif()

set(names "")
set(arrays "")
set(definitions "")
foreach(source symbol IN ZIP_LISTS inputs symbols)
  get_filename_component(input_name ${source} NAME)
  get_filename_component(input_folder ${source} DIRECTORY)
  list(APPEND names ${input_name})
  set(input ${source})
  file(STRINGS ${source} directives REGEX "^[ ]*// #include \"[^\"]+\"$")
  if(directives)
    file(READ ${source} original)
    foreach(directive IN LISTS directives)
      string(REGEX REPLACE ".*// #include \"([^\"]+)\"" "\\1" name "${directive}")
      file(READ ${input_folder}/${name} part)
      string(REPLACE "${directive}" "${part}" original "${original}")
    endforeach()
    set(input ${OUTPUT}.${symbol}.js)
    file(WRITE ${input} "${original}")
  endif()
  if(DEFINED MINIFIER)
    # Local names only: top-level names are the page's globals, and nothing is renamed that the
    # shell or the page reaches by name.
    execute_process(
      COMMAND ${MINIFIER} ${input} --compress --mangle
      OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR text STREQUAL "")
      message(FATAL_ERROR "terser could not minify ${input} (${result}):\n${errors}")
    endif()
    # Each placeholder (__NAME__) the shell replaces once must survive, exactly as often.
    file(READ ${input} original)
    string(REGEX MATCHALL "__[A-Z][A-Z0-9_]*__" placeholders "${original}")
    list(REMOVE_DUPLICATES placeholders)
    foreach(placeholder IN LISTS placeholders)
      string(REGEX MATCHALL "${placeholder}" before "${original}")
      string(REGEX MATCHALL "${placeholder}" after "${text}")
      list(LENGTH before before_count)
      list(LENGTH after after_count)
      if(after_count EQUAL 0 OR after_count GREATER before_count)
        message(FATAL_ERROR "minifying ${input} changed how often ${placeholder} occurs "
                            "(${before_count} before, ${after_count} after)")
      endif()
    endforeach()
    string(HEX "${text}" hex)
  else()
    file(READ ${input} hex HEX)
  endif()
  string(LENGTH "${hex}" hex_length)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  math(EXPR length "${hex_length} / 2")
  string(APPEND arrays "// ${input_name}\nconstexpr char ${symbol}Bytes[] = {${bytes} '\\0'};\n")
  string(APPEND definitions "const std::string_view ${symbol}{${symbol}Bytes, ${length}};\n")
endforeach()
list(JOIN names ", " names)
# Written only when it changes (the build then has nothing to recompile for an edit that
# minifies to the same bytes).
file(WRITE ${OUTPUT}.new
  "// Generated from ${names}; do not edit.\n#include \"${HEADER}\"\n\n"
  "namespace ${NAMESPACE} {\nnamespace {\n${arrays}}  // namespace\n\n${definitions}"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
