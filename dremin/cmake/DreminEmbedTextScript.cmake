# Writes OUTPUT, the definition of NAMESPACE::SYMBOL holding the bytes of INPUT; it includes
# HEADER, the generated declaration, so the two cannot disagree.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
math(EXPR length "${hex_length} / 2")
get_filename_component(input_name ${INPUT} NAME)
file(WRITE ${OUTPUT}
  "// Generated from ${input_name}; do not edit.\n#include \"${HEADER}\"\n\n"
  "namespace ${NAMESPACE} {\nnamespace {\nconstexpr char kBytes[] = {${bytes} '\\0'};\n}\n"
  "const std::string_view ${SYMBOL}{kBytes, ${length}};\n}\n")
