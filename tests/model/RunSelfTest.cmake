# Runs "furrowkin --self-test" the way a machine without a display would: DISPLAY
# and WAYLAND_DISPLAY unset, no Qt platform chosen, the machine in Los Angeles, and
# a configuration folder of its own. Standard output must be exactly the expected
# lines, and the run must leave no file behind in the configuration folder.
#
# cmake -DFURROWKIN=<program> -DHOME_DIR=<scratch folder> -DEXPECTED=<file>
#       [-DEXTRA_ARGS=<arguments before --self-test>] -P RunSelfTest.cmake
foreach(var FURROWKIN HOME_DIR EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${HOME_DIR}")
file(MAKE_DIRECTORY "${HOME_DIR}/config" "${HOME_DIR}/runtime")
file(CHMOD "${HOME_DIR}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env
    --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
    TZ=America/Los_Angeles
    "XDG_CONFIG_HOME=${HOME_DIR}/config" "XDG_RUNTIME_DIR=${HOME_DIR}/runtime"
    "${FURROWKIN}" ${EXTRA_ARGS} --self-test
  OUTPUT_VARIABLE stdout
  ERROR_VARIABLE stderr
  RESULT_VARIABLE status)

if(NOT status STREQUAL "0")
  message(FATAL_ERROR "--self-test ended with status ${status}\nstdout:\n${stdout}\nstderr:\n${stderr}")
endif()

file(READ "${EXPECTED}" expected)
if(NOT stdout STREQUAL expected)
  message(FATAL_ERROR "standard output differs from ${EXPECTED}\n--- got:\n${stdout}\n--- expected:\n${expected}")
endif()

file(GLOB_RECURSE left LIST_DIRECTORIES false "${HOME_DIR}/config/*")
if(left)
  message(FATAL_ERROR "--self-test left files behind: ${left}")
endif()
message(STATUS "--self-test printed the six lines and left nothing behind")
