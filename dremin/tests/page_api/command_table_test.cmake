# Runs dremin-command-table as the docs were made: its table must be docs/commands.md byte for
# byte. Then without the window namespace's definitions: the lists name commands that no
# definition has (the core set, which names it, goes too), and the tool fails with one line each.
# -DTOOL=<tool> -DSOURCE_DIR=<dremin/> -DWORK_DIR=<scratch>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB definitions ${SOURCE_DIR}/permissions/*.json)
list(SORT definitions)

execute_process(COMMAND ${TOOL} --output ${WORK_DIR}/commands.md --definitions ${definitions}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dremin-command-table failed (${status}): ${errors}")
endif()
file(READ ${WORK_DIR}/commands.md made)
file(READ ${SOURCE_DIR}/docs/commands.md kept)
if(NOT made STREQUAL kept)
  message(FATAL_ERROR "dremin/docs/commands.md is not current; write it again with\n"
                      "  dremin-command-table --output dremin/docs/commands.md "
                      "--definitions dremin/permissions/*.json\nThe table now:\n${made}")
endif()
foreach(wanted
    "| `set_min_size` | yes | yes | |"
    "| `set_badge_label` | no | no | a text badge is macOS's |"
    "| `set_overlay_icon` | no | no | Linux: X11 taskbars show no overlay icon"
    "| `set_visible_on_all_workspaces` | yes | no | Windows: ")
  string(FIND "${made}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the table lacks '${wanted}':\n${made}")
  endif()
endforeach()
if(NOT made MATCHES "Every command of the 9 facility namespaces, and where it works: [0-9]+ commands")
  message(FATAL_ERROR "the table does not count its commands:\n${made}")
endif()

list(FILTER definitions EXCLUDE REGEX "/core(\\.window)?\\.json$")
execute_process(COMMAND ${TOOL} --output ${WORK_DIR}/partial.md --definitions ${definitions}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status EQUAL 0)
  message(FATAL_ERROR "dremin-command-table succeeded without the window namespace")
endif()
foreach(pattern
    "core/command_support\\.hpp names window\\|activity_name, which no permission definition has"
    "gtk/gtk\\.command_support\\.hpp names window\\|set_overlay_icon"
    "win32/win32\\.command_support\\.hpp names window\\|set_visible_on_all_workspaces")
  if(NOT errors MATCHES "${pattern}")
    message(FATAL_ERROR "the tool's messages were '${errors}', expected '${pattern}'")
  endif()
endforeach()
