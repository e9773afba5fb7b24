# dremin_embed_text(<target> <namespace> <symbol> <input>) adds a generated source to <target>
# that defines `extern const std::string_view <namespace>::<symbol>` holding the bytes of
# <input>, and a generated header declaring it, which <target> and whatever links it include
# as "<namespace as a path>/<symbol>.hpp" (dremin::scripts::kBridge: "dremin/scripts/kBridge.hpp").
# A relative <input> is taken from the current source folder. The file is read at build time,
# so editing it rebuilds the constant.
function(dremin_embed_text target namespace symbol input)
  get_filename_component(input ${input} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}/${symbol}.cpp)
  get_filename_component(input_name ${input} NAME)
  dremin_generated_header(${target} ${namespace} ${symbol}.hpp "#include <string_view>

namespace ${namespace} {
// The bytes of ${input_name}.
extern const std::string_view ${symbol};
}  // namespace ${namespace}
")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${namespace}
            -DSYMBOL=${symbol} -DHEADER=${DREMIN_GENERATED_HEADER}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DreminEmbedTextScript.cmake
    DEPENDS ${input} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DreminEmbedTextScript.cmake
    COMMENT "Embedding ${input}")
  target_sources(${target} PRIVATE ${output})
endfunction()
