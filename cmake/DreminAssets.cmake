# dremin_embed_assets(<target> <dist-dir> <depends-target> <namespace>): makes the front end in
# <dist-dir> part of <target>, which then defines
#   std::unique_ptr<dremin::AssetProvider> <namespace>::make_asset_bundle();
# (Until the bundler exists this yields an empty bundle.)
function(dremin_embed_assets target dist_dir depends_target namespace)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/asset_bundle.cpp)
  file(WRITE ${output}
    "#include <memory>\n#include \"dremin/assets.hpp\"\n"
    "namespace ${namespace} {\nstd::unique_ptr<dremin::AssetProvider> make_asset_bundle() {\n"
    "  return std::make_unique<dremin::AssetBundle>();\n}\n}\n")
  target_sources(${target} PRIVATE ${output})
  add_dependencies(${target} ${depends_target})
endfunction()
