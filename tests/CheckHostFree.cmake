# A format source that reaches for the host must not compile as part of a
# host-free room: compiles a copy of format/AviFile.cpp with the host's
# interface included, as the format library compiles it, and expects the
# error that names the file.
set(probe ${WORK}/HostCallInFormat.cpp)
file(READ ${SOURCE_DIR}/format/AviFile.cpp source)
file(WRITE ${probe} "#include \"hostapi/ExtAPI.h\"\n${source}")
execute_process(
  COMMAND ${CXX} -std=c++20 -fsyntax-only -DMIRELTIO_HOST_FREE -I${SOURCE_DIR} ${probe}
  RESULT_VARIABLE rc ERROR_VARIABLE errors OUTPUT_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "a host include compiled in a host-free room")
endif()
if(NOT errors MATCHES "HostCallInFormat.cpp" OR NOT errors MATCHES "host-free room")
  message(FATAL_ERROR "the error does not name the file and the room:\n${errors}")
endif()
# The unchanged source compiles there.
execute_process(
  COMMAND ${CXX} -std=c++20 -fsyntax-only -DMIRELTIO_HOST_FREE -I${SOURCE_DIR} ${SOURCE_DIR}/format/AviFile.cpp
  RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "format/AviFile.cpp does not compile as host-free:\n${errors}")
endif()
