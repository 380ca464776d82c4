# A cross build's programs run on this machine through
# CMAKE_CROSSCOMPILING_EMULATOR. CTest puts the emulator before a test's
# command when that command is a program of the build, but a test script
# that starts the program itself needs a file it can execute: for a cross
# build, ravczip_runnable writes one beside the program, a shell script that
# runs it through the emulator, and names that instead.
#
#   ravczip_runnable(VAR TARGET)   VAR: what a test script may execute
#
# CTest puts the emulator before an imported program too: a test runs this
# machine's Python as ${Python3_EXECUTABLE}, not as Python3::Interpreter.
function(ravczip_runnable var target)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(emulator "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND emulator "'${word}' ")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.emulated)
  file(GENERATE OUTPUT ${script}
    CONTENT "#!/bin/sh\nexec ${emulator}'$<TARGET_FILE:${target}>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${var} ${script} PARENT_SCOPE)
endfunction()
