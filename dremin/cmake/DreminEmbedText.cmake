# dremin_embed_text(<target> <namespace> <symbol> <input> [MINIFY] [INCLUDES <file>...]) adds a
# generated source to <target> that defines `extern const std::string_view <namespace>::<symbol>`
# holding the bytes of <input>, and a generated header declaring it, which <target> and whatever
# links it include as "<namespace as a path>/<symbol>.hpp" (dremin::tests::kBridgeWire:
# "dremin/tests/kBridgeWire.hpp").
# A relative <input> is taken from the current source folder. The file is read at build time,
# so editing it rebuilds the constant.
#
# dremin_embed_texts(<target> <namespace> <header> [MINIFY] TEXTS <symbol> <input> ...
# [INCLUDES <file>...]) does the same for several texts at once: one generated source defines
# them all, and one header, "<namespace as a path>/<header>.hpp", declares them all.
#
# A line of an input that reads `// #include "<file>"` (no other text on it) stands for the
# bytes of <file>, from that input's folder, which is named under INCLUDES so that editing it
# rebuilds the constants: one script section shared by several scripts, inside each of their
# own scopes. An input without such a line is embedded byte for byte.
#
# MINIFY: <input> is a script, embedded as terser (Debian package terser) minifies it: comments
# and white space dropped, local names shortened; global names, property names and strings stay
# as written. Placeholders the embedding code replaces later are names of the form __NAME__:
# the build fails if minifying loses one or repeats it. DREMIN_MINIFY_SCRIPTS=OFF embeds such
# scripts as written (no terser needed); with it ON a missing terser stops the configure.
option(DREMIN_MINIFY_SCRIPTS "Minify the scripts dremin_embed_text(... MINIFY) embeds" ON)

function(dremin_embed_texts target namespace header)
  cmake_parse_arguments(PARSE_ARGV 3 arg "MINIFY" "" "TEXTS;INCLUDES")
  list(LENGTH arg_TEXTS count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "dremin_embed_texts: TEXTS takes pairs of a symbol and its input")
  endif()
  set(symbols "")
  set(inputs "")
  set(input_names "")
  set(declarations "")
  set(how "")
  if(arg_MINIFY AND DREMIN_MINIFY_SCRIPTS)
    set(how ", minified")
  endif()
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR input_index "${index} + 1")
    list(GET arg_TEXTS ${index} symbol)
    list(GET arg_TEXTS ${input_index} input)
    get_filename_component(input ${input} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(input_name ${input} NAME)
    list(APPEND symbols ${symbol})
    list(APPEND inputs ${input})
    list(APPEND input_names ${input_name})
    string(APPEND declarations "// The bytes of ${input_name}${how}.
extern const std::string_view ${symbol};
")
  endforeach()
  set(included "")
  foreach(file IN LISTS arg_INCLUDES)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND included ${file})
  endforeach()
  set(minifier_args "")
  if(arg_MINIFY AND DREMIN_MINIFY_SCRIPTS)
    find_program(DREMIN_TERSER terser)
    if(NOT DREMIN_TERSER)
      list(JOIN input_names ", " names)
      message(FATAL_ERROR "dremin_embed_text: minifying ${names} needs terser "
                          "(Debian package terser); install it, or configure with "
                          "-DDREMIN_MINIFY_SCRIPTS=OFF to embed the scripts unminified")
    endif()
    set(minifier_args -DMINIFIER=${DREMIN_TERSER})
  endif()
  dremin_generated_header(${target} ${namespace} ${header}.hpp "#include <string_view>

namespace ${namespace} {
${declarations}}  // namespace ${namespace}
")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}/${header}.cpp)
  # The lists travel as one argument each, their items separated by "|".
  list(JOIN symbols "|" symbol_list)
  list(JOIN inputs "|" input_list)
  list(JOIN input_names ", " names)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUTS=${input_list} -DOUTPUT=${output} -DNAMESPACE=${namespace}
            -DSYMBOLS=${symbol_list} -DHEADER=${DREMIN_GENERATED_HEADER} ${minifier_args}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DreminEmbedTextScript.cmake
    DEPENDS ${inputs} ${included} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DreminEmbedTextScript.cmake
    COMMENT "Embedding ${names}${how}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

function(dremin_embed_text target namespace symbol input)
  cmake_parse_arguments(PARSE_ARGV 4 arg "MINIFY" "" "INCLUDES")
  set(minify "")
  if(arg_MINIFY)
    set(minify MINIFY)
  endif()
  dremin_embed_texts(${target} ${namespace} ${symbol} ${minify} TEXTS ${symbol} ${input}
                     INCLUDES ${arg_INCLUDES})
endfunction()
