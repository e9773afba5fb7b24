# Runs dremin-page-api-reference as the build does, on the shell's interface scripts and
# permission definitions, then on fixtures: a member sending a command no definition names and
# a namespace of the definitions that no member reaches each fail it with a message, and add
# nothing to the outputs.
# -DTOOL=<tool> -DSOURCE_DIR=<dremin/> -DFIXTURE_DIR=<fixtures/page_api> -DWORK_DIR=<scratch>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(probe ${SOURCE_DIR}/tools/page_api_probe.js)
set(scripts ${SOURCE_DIR}/src/js/global.js ${SOURCE_DIR}/src/js/opener.js)
file(GLOB definitions ${SOURCE_DIR}/permissions/*.json)
list(SORT definitions)

function(run_tool outcome out_dir)
  execute_process(
    COMMAND ${TOOL} --probe ${probe} --markdown ${out_dir}/page-api.md
            --type-check ${out_dir}/check.ts ${ARGN}
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  set(${outcome} ${status} PARENT_SCOPE)
  set(${outcome}_errors "${errors}" PARENT_SCOPE)
endfunction()

function(expect_success out_dir)
  run_tool(outcome ${out_dir} ${ARGN})
  if(NOT outcome EQUAL 0)
    message(FATAL_ERROR "the tool failed (${outcome}) for ${ARGN}: ${outcome_errors}")
  endif()
endfunction()

# Every pattern after FAILS must be in the tool's messages; nothing is written.
function(expect_failure out_dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FAILS;ARGS")
  run_tool(outcome ${out_dir} ${arg_ARGS})
  if(outcome EQUAL 0)
    message(FATAL_ERROR "the tool succeeded for ${arg_ARGS}")
  endif()
  foreach(pattern IN LISTS arg_FAILS)
    if(NOT outcome_errors MATCHES "${pattern}")
      message(FATAL_ERROR "the tool's messages were '${outcome_errors}', expected '${pattern}'")
    endif()
  endforeach()
  if(EXISTS ${out_dir}/page-api.md OR EXISTS ${out_dir}/check.ts)
    message(FATAL_ERROR "a failed run wrote its outputs in ${out_dir}")
  endif()
endfunction()

function(expect_in file)
  file(READ ${file} text)
  foreach(wanted IN LISTS ARGN)
    string(FIND "${text}" "${wanted}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${file} lacks '${wanted}':\n${text}")
    endif()
  endforeach()
endfunction()

# The shell's own scripts and definitions agree; the reference names command and permission.
expect_success(${WORK_DIR}/shell --scripts ${scripts} --definitions ${definitions})
expect_in(${WORK_DIR}/shell/page-api.md
  "13 namespaces, "
  "| `setTitle(value)` | `plugin:window\\|set_title` | `core:window:allow-set-title` | no |"
  "| `getName()` | `plugin:app\\|name` | `core:app:allow-name` | yes |"
  "| `invoke(command, args, options)` | any command |"
  "| `close()` | `plugin:resources\\|close` | `core:resources:allow-close` | yes |"
  "### `window.Window`"
  "- `core:window` (`plugin:window|...`): `activity_name`, "
  "## Commands a platform lacks"
  "- `core:window` `set_badge_label` (Linux and Windows): a text badge is macOS's\n"
  "- `core:window` `set_content_protected` (Linux): X11 lets every client read a window's pixels\n")
expect_in(${WORK_DIR}/shell/check.ts
  "SameMembers<keyof DreminPageApi, \"core\" | \"app\" | \"event\" | \"path\" | \"window\""
  "const check_window_Window_instance: SameMembers<keyof InstanceType<DreminPageApi[\"window\"][\"Window\"]>, \"label\" |")

# A member that sends a command no definition names fails the build, one line each.
expect_failure(${WORK_DIR}/unknown
  FAILS "window\\.Window\\.prototype\\.setMood sends plugin:window\\|set_mood, which no permission definition names"
        "weather\\.forecast sends plugin:weather\\|forecast, which no permission definition names"
  ARGS --scripts ${scripts} ${FIXTURE_DIR}/mood.js ${FIXTURE_DIR}/weather.js
       --definitions ${definitions})
# With its namespace's definitions the member is fine, and the namespace's command without a
# member is listed as one.
expect_success(${WORK_DIR}/weather --scripts ${scripts} ${FIXTURE_DIR}/weather.js
               --definitions ${definitions} ${FIXTURE_DIR}/core.weather.json)
expect_in(${WORK_DIR}/weather/page-api.md
  "14 namespaces, "
  "| `forecast()` | `plugin:weather\\|forecast` | `core:weather:allow-forecast` | yes |"
  "- `core:weather` (`plugin:weather|...`): `radar`\n")
# The reverse: definitions of a namespace that no member reaches.
expect_failure(${WORK_DIR}/unreached
  FAILS "core:weather has commands in the permission definitions, and no member of the page API sends any of them"
  ARGS --scripts ${scripts} --definitions ${definitions} ${FIXTURE_DIR}/core.weather.json)
# A script that throws, and a call without the outputs.
expect_failure(${WORK_DIR}/throws FAILS "running throws\\.js threw: .*an interface script that fails"
  ARGS --scripts ${scripts} ${FIXTURE_DIR}/throws.js --definitions ${definitions})
expect_failure(${WORK_DIR}/usage FAILS "usage:" ARGS --scripts ${scripts})
