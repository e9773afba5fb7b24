# Runs dremin_asset_bundler as the build does: the same folder gives the same file byte for
# byte, and bad input fails with a message and a non-zero exit status.
# -DBUNDLER=<tool> -DFIXTURE_DIR=<folder of files> -DWORK_DIR=<scratch folder>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(expect_success)
  execute_process(COMMAND ${BUNDLER} ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "bundler failed (${status}) for ${ARGN}: ${errors}")
  endif()
endfunction()

function(expect_failure pattern)
  execute_process(COMMAND ${BUNDLER} ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status EQUAL 0)
    message(FATAL_ERROR "bundler succeeded for ${ARGN}")
  endif()
  if(NOT errors MATCHES "${pattern}")
    message(FATAL_ERROR "bundler's message for ${ARGN} was '${errors}', expected '${pattern}'")
  endif()
endfunction()

# Deterministic: two runs, and a copy of the folder in a different place, give equal files.
expect_success(${FIXTURE_DIR} ${WORK_DIR}/first.cpp fixture::ns ${WORK_DIR}/first.d)
expect_success(${FIXTURE_DIR} ${WORK_DIR}/second.cpp fixture::ns)
file(COPY ${FIXTURE_DIR}/ DESTINATION ${WORK_DIR}/copy)
expect_success(${WORK_DIR}/copy ${WORK_DIR}/third.cpp fixture::ns)
foreach(other second third)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/first.cpp
                          ${WORK_DIR}/${other}.cpp RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "the bundler's output differs between runs (first, ${other})")
  endif()
endforeach()
file(READ ${WORK_DIR}/first.d depfile)
if(NOT depfile MATCHES "sub/deep/a\\.mjs" OR NOT depfile MATCHES "caf")
  message(FATAL_ERROR "the depfile does not list the files read: ${depfile}")
endif()

# An empty folder gives a bundle without entries (the generated file must still compile; the
# build of the app does that part).
file(MAKE_DIRECTORY ${WORK_DIR}/empty)
expect_success(${WORK_DIR}/empty ${WORK_DIR}/empty.cpp fixture::ns)

expect_failure("'${WORK_DIR}/missing' is not a folder" ${WORK_DIR}/missing ${WORK_DIR}/x.cpp ns)
expect_failure("is not a C\\+\\+ namespace name" ${FIXTURE_DIR} ${WORK_DIR}/x.cpp "not a name")
expect_failure("is not a C\\+\\+ namespace name" ${FIXTURE_DIR} ${WORK_DIR}/x.cpp "a::")
expect_failure("usage:" ${FIXTURE_DIR})
file(WRITE ${WORK_DIR}/blocker "a file where a folder should be")
expect_failure("cannot create the folder of" ${FIXTURE_DIR} ${WORK_DIR}/blocker/out.cpp ns)
if(EXISTS ${WORK_DIR}/x.cpp)
  message(FATAL_ERROR "a failed run left an output file behind")
endif()
