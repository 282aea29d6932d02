# Runs the guide's worked examples: the pupils-in-schools data set is made
# from examples/schools, then every docs/examples/*.kez and the schools
# control file are estimated; each must end with status 0 and converge.
# The screens of resgrid and chicmp that the guide shows, and the results
# table it quotes from schools.out, must be what the programs write now.
# The grid example runs twice in a row, as a user runs it again.
# Arguments: -DSRC=<source root> -DWORK=<scratch folder> -DKEZPREP= -DKEZ=
# -DRESGRID= -DCHICMP= (the built programs).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${SRC}/examples/schools/pupils.txt ${SRC}/examples/schools/schools.kzp
          ${SRC}/examples/schools/schools.kez DESTINATION ${WORK})
file(GLOB worked ${SRC}/docs/examples/*.kez)
file(COPY ${worked} DESTINATION ${WORK})
file(READ ${SRC}/docs/guide.md guide)

function(run_ok)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "'${ARGN}' ended with status ${status}:\n${out}${err}")
  endif()
  set(screen "${out}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/guide_lines.cmake)

run_ok(${KEZPREP} -r schools)
set(runs schools)
foreach(kez ${worked})
  get_filename_component(name ${kez} NAME_WE)
  list(APPEND runs ${name})
endforeach()
foreach(name ${runs})
  run_ok(${KEZ} -r -m ${name}.cln ${name})
  file(READ ${WORK}/${name}.out out)
  string(FIND "${out}" "CONVERGED SUCCESSFULLY" ok)
  string(FIND "${out}" "FAILED TO CONVERGE" failed)
  if(ok LESS 0 OR NOT failed LESS 0)
    message(FATAL_ERROR "${name}.kez did not converge:\n${out}")
  endif()
endforeach()

# The results table of the first run.
file(READ ${WORK}/schools.out out)
string(REGEX MATCH "Log Likelihood:[^\n]*\n[^\n]*BHHH[^\n]*\n[^\n]*\n\n(  [1-5] [^\n]*\n)+" table "${out}")
in_guide("results table of schools.out" "${table}")

# The first iteration of options.kez, whose coefficients start at 0, has no
# relative parameter change: its line stands in the guide.
file(READ ${WORK}/options.out out)
string(REGEX MATCH "\nREL PARAM CHG: +Infinity[^\n]*" rpc "${out}")
if(NOT rpc)
  message(FATAL_ERROR "the iteration log of options.kez has no infinite REL PARAM CHG:\n${out}")
endif()
in_guide("first iteration of options.kez" "${rpc}")

run_ok(${RESGRID} schools points24 nomean)
string(REGEX REPLACE "\nNOTE:.*" "" table "${screen}")
in_guide("resgrid screen" "${table}")
run_ok(${CHICMP} schools nomean)
in_guide("chicmp screen" "${screen}")

# The grid file of grid.kez holds the 5 x 4 points and their log-likelihoods.
file(STRINGS ${WORK}/gridpoints.txt gridlines)
list(LENGTH gridlines n)
if(NOT n EQUAL 22)
  message(FATAL_ERROR "gridpoints.txt has ${n} lines, not the header, the rule and 20 points")
endif()

# The grid example runs again in the same folder: its output file and its
# grid file are replaced, each after a backup of its own.
file(READ ${WORK}/grid.out firstout)
file(READ ${WORK}/gridpoints.txt firstgrid)
run_ok(${KEZ} -r -m grid.cln grid)
foreach(pair "grid.bak;firstout" "gridpoints.bak;firstgrid")
  list(GET pair 0 bak)
  list(GET pair 1 var)
  if(NOT EXISTS ${WORK}/${bak})
    message(FATAL_ERROR "the second run of grid.kez made no backup ${bak}")
  endif()
  file(READ ${WORK}/${bak} saved)
  if(NOT saved STREQUAL "${${var}}")
    message(FATAL_ERROR "${bak} is not the file the first run of grid.kez wrote")
  endif()
endforeach()
file(READ ${WORK}/grid.out out)
string(FIND "${out}" "CONVERGED SUCCESSFULLY" ok)
if(ok LESS 0)
  message(FATAL_ERROR "the second run of grid.kez did not converge:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
