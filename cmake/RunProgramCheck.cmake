# Runs a program (under its emulator when cross-built) and checks its exit code
# and output, and optionally that it wrote a file:
#   cmake -DPROGRAM=<exe> [-DEMULATOR=<wine>] -DARGS=<a;b> [-DCOPY_TO=<folder>]
#         -DEXPECT=<regex> [-DEXPECT_FILE=<glob>] -P RunProgramCheck.cmake
# COPY_TO runs a copy of the program from a fresh folder, for the rules that
# depend on where the program lives. EXPECT_FILE is relative to that folder
# (or to the working folder) and must match at least one file.
cmake_minimum_required(VERSION 3.25)

set(program "${PROGRAM}")
set(folder "${CMAKE_CURRENT_BINARY_DIR}")
if(COPY_TO)
  file(REMOVE_RECURSE "${COPY_TO}")
  file(MAKE_DIRECTORY "${COPY_TO}")
  file(COPY "${PROGRAM}" DESTINATION "${COPY_TO}")
  get_filename_component(name "${PROGRAM}" NAME)
  set(program "${COPY_TO}/${name}")
  set(folder "${COPY_TO}")
endif()

execute_process(COMMAND ${EMULATOR} "${program}" ${ARGS}
  WORKING_DIRECTORY "${folder}"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
message("${out}${err}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "exit code ${code}")
endif()
if(NOT "${out}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match '${EXPECT}'")
endif()
if(EXPECT_FILE)
  file(GLOB found "${folder}/${EXPECT_FILE}")
  if(NOT found)
    message(FATAL_ERROR "no file ${folder}/${EXPECT_FILE}")
  endif()
endif()
