# dremin_embed_text(<target> <namespace> <symbol> <input> [MINIFY] [INCLUDES <file>...]) adds a generated source to
# <target> that defines `extern const std::string_view <namespace>::<symbol>` holding the bytes
# of <input>, and a generated header declaring it, which <target> and whatever links it include
# as "<namespace as a path>/<symbol>.hpp" (dremin::scripts::kBridge: "dremin/scripts/kBridge.hpp").
# A relative <input> is taken from the current source folder. The file is read at build time,
# so editing it rebuilds the constant.
#
# A line of <input> that reads `// #include "<file>"` (no other text on it) stands for the bytes
# of <file>, from <input>'s folder, which is named under INCLUDES so that editing it rebuilds the
# constant: one script section shared by several scripts, inside each of their own scopes.
#
# MINIFY: <input> is a script, embedded as terser (Debian package terser) minifies it: comments
# and white space dropped, local names shortened; global names, property names and strings stay
# as written. Placeholders the embedding code replaces later are names of the form __NAME__:
# the build fails if minifying loses one or repeats it. DREMIN_MINIFY_SCRIPTS=OFF embeds such
# scripts as written (no terser needed); with it ON a missing terser stops the configure.
option(DREMIN_MINIFY_SCRIPTS "Minify the scripts dremin_embed_text(... MINIFY) embeds" ON)

function(dremin_embed_text target namespace symbol input)
  cmake_parse_arguments(PARSE_ARGV 4 arg "MINIFY" "" "INCLUDES")
  set(included "")
  set(include_args "")
  if(arg_INCLUDES)
    set(include_args -DEXPAND_INCLUDES=ON)
  endif()
  foreach(file IN LISTS arg_INCLUDES)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND included ${file})
  endforeach()
  get_filename_component(input ${input} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}/${symbol}.cpp)
  get_filename_component(input_name ${input} NAME)
  set(minifier_args "")
  set(how "")
  if(arg_MINIFY AND DREMIN_MINIFY_SCRIPTS)
    find_program(DREMIN_TERSER terser)
    if(NOT DREMIN_TERSER)
      message(FATAL_ERROR "dremin_embed_text: minifying ${input_name} needs terser "
                          "(Debian package terser); install it, or configure with "
                          "-DDREMIN_MINIFY_SCRIPTS=OFF to embed the scripts unminified")
    endif()
    set(minifier_args -DMINIFIER=${DREMIN_TERSER})
    set(how ", minified")
  endif()
  dremin_generated_header(${target} ${namespace} ${symbol}.hpp "#include <string_view>

namespace ${namespace} {
// The bytes of ${input_name}${how}.
extern const std::string_view ${symbol};
}  // namespace ${namespace}
")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${namespace}
            -DSYMBOL=${symbol} -DHEADER=${DREMIN_GENERATED_HEADER} ${minifier_args}
            ${include_args}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DreminEmbedTextScript.cmake
    DEPENDS ${input} ${included} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DreminEmbedTextScript.cmake
    COMMENT "Embedding ${input}${how}")
  target_sources(${target} PRIVATE ${output})
endfunction()
