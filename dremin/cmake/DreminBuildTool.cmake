# dremin_build_tool(<tool> <command variable> <depends variable> <caller>) names how a custom
# command runs Dremin's build-time tool <tool> (asset_bundler, permission_resolver,
# icon_pixels) and what that command depends on, the first of:
#   - Dremin's own target dremin_<tool>, when Dremin is built in this tree;
#   - the installed package's Dremin::<tool>;
#   - the cache variable DREMIN_<TOOL>, a build for the build machine given by the user (cross
#     builds; an installed package's configuration finds those of a Dremin installed for it);
#   - the build for the build machine that a cross build of Dremin's own tree makes itself
#     (DreminHostTools.cmake: the global property DREMIN_HOST_<TOOL>, target dremin_host_tools).
# Otherwise the configure stops with a message for <caller>.
include_guard(GLOBAL)

function(dremin_build_tool tool command_variable depends_variable caller)
  string(TOUPPER ${tool} variable)
  get_property(host_build GLOBAL PROPERTY DREMIN_HOST_${variable})
  if(TARGET dremin_${tool})
    set(command dremin_${tool})
    set(depends dremin_${tool})
  elseif(TARGET Dremin::${tool})
    set(command Dremin::${tool})
    set(depends Dremin::${tool})
  elseif(DREMIN_${variable})
    set(command ${DREMIN_${variable}})
    set(depends ${DREMIN_${variable}})
  elseif(host_build)
    set(command ${host_build})
    set(depends ${host_build} dremin_host_tools)
  else()
    string(REPLACE "_" " " name ${tool})
    message(FATAL_ERROR "${caller}: no ${name} of Dremin's; when cross-compiling, set "
                        "DREMIN_${variable} to a build of it for the build machine")
  endif()
  set(${command_variable} ${command} PARENT_SCOPE)
  set(${depends_variable} ${depends} PARENT_SCOPE)
endfunction()
