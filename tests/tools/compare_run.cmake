# Runs a program in a folder and compares its screen output byte for byte
# with an expected file and its exit status with an expected status.
#   cmake -DPROG=... -DDIR=... -DARGS="a;b" -DEXPECT=file -DSTATUS=n -P compare_run.cmake
execute_process(COMMAND ${PROG} ${ARGS}
                WORKING_DIRECTORY ${DIR}
                OUTPUT_VARIABLE out
                RESULT_VARIABLE rc)
file(READ ${EXPECT} want)
if(NOT rc STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${rc}, expected ${STATUS}\n--- screen ---\n${out}")
endif()
if(NOT out STREQUAL want)
  message(FATAL_ERROR "screen differs\n--- got ---\n${out}--- expected ---\n${want}")
endif()
