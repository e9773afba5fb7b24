# dremin_embed_text(<target> <namespace> <symbol> <input>) adds a generated source to <target>
# that defines `extern const std::string_view <namespace>::<symbol>` holding the bytes of
# <input>. The file is read at build time, so editing it rebuilds the constant.
function(dremin_embed_text target namespace symbol input)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${namespace}
            -DSYMBOL=${symbol} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedTextScript.cmake
    DEPENDS ${input} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedTextScript.cmake
    COMMENT "Embedding ${input}")
  target_sources(${target} PRIVATE ${output})
endfunction()
