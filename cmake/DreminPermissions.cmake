# dremin_resolve_capabilities(<target> <namespace> <capability files>...): resolves the
# capabilities against the permission definitions at build time and adds the result to
# <target>, which then defines
#   dremin::PagePermissions <namespace>::make_page_permissions();
# (Until the resolver exists this yields empty permission data.)
function(dremin_resolve_capabilities target namespace)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/page_permissions.cpp)
  file(WRITE ${output}
    "#include \"dremin/acl.hpp\"\n"
    "namespace ${namespace} {\ndremin::PagePermissions make_page_permissions() {\n"
    "  return {};\n}\n}\n")
  target_sources(${target} PRIVATE ${output})
endfunction()
