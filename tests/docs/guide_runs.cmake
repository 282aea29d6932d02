# Runs that the guide quotes from outside its worked examples, held against
# what the programs write now:
# - the first 9 firms of examples/ri_poisson with the lines the guide adds
#   to its control file: the run converges, after the number of iterations
#   the guide gives, at the log-likelihood it gives, and each parameter's
#   BHHH and numerical-Hessian standard errors, rounded to three decimals,
#   open the parameter's row of the guide's table;
# - a control line over 80 columns: the guide quotes the screen whole.
# Arguments: -DSRC=<source root> -DWORK=<scratch folder> -DKEZPREP= -DKEZ=
# (the built programs).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(READ ${SRC}/docs/guide.md guide)

include(${CMAKE_CURRENT_LIST_DIR}/guide_lines.cmake)

function(guide_has what text)
  string(FIND "${guide}" "${text}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the guide lacks ${what}: '${text}'")
  endif()
endfunction()

# A number as the report writes it (".65921434252", "0.5028307338",
# "1.0002319251") rounded to three decimals ("0.659").
function(round3 out text)
  string(REGEX MATCH "^([0-9]*)\\.([0-9]*)$" m "${text}")
  if(NOT m)
    message(FATAL_ERROR "not a positive number with decimals: '${text}'")
  endif()
  set(whole "${CMAKE_MATCH_1}")
  set(frac "${CMAKE_MATCH_2}0000")
  if(whole STREQUAL "")
    set(whole 0)
  endif()
  string(SUBSTRING "${frac}" 0 4 frac)
  string(REGEX REPLACE "^0+([0-9])" "\\1" frac "${frac}")
  math(EXPR n "(${whole} * 10000 + ${frac} + 5) / 10")
  math(EXPR w "${n} / 1000")
  math(EXPR f "${n} % 1000 + 1000")
  string(SUBSTRING "${f}" 1 3 f)
  set(${out} "${w}.${f}" PARENT_SCOPE)
endfunction()

# The standard errors of the results table titled `title` in `out`, in the
# order of its rows, into `var`.
function(std_errors var out title)
  string(FIND "${out}" "${title}" at)
  if(at LESS 0)
    message(FATAL_ERROR "no table '${title}' in:\n${out}")
  endif()
  string(SUBSTRING "${out}" ${at} -1 rest)
  string(REGEX MATCH "\n\n(  [1-9] [^\n]*\n)+" rows "${rest}")
  string(REGEX MATCHALL "  [1-9]  [^\n]*" rows "${rows}")
  set(errs)
  foreach(row IN LISTS rows)
    string(REGEX MATCH "^ +[0-9]+ +([A-Za-z0-9_]+) +[TF] +[-.0-9]+ +([.0-9]+) " m "${row}")
    if(NOT m)
      message(FATAL_ERROR "cannot read the row '${row}'")
    endif()
    round3(r "${CMAKE_MATCH_2}")
    list(APPEND errs "${CMAKE_MATCH_1}=${r}")
  endforeach()
  set(${var} "${errs}" PARENT_SCOPE)
endfunction()

# The first 9 firms of examples/ri_poisson.
set(added "OPTION USEOBS <= 9;\nOPTION NUMERICAL STANDARD ERRORS;\nOPTION ITERATIONS = 200;\n")
in_guide("lines added to examples/ri_poisson" "${added}")
file(COPY ${SRC}/examples/ri_poisson/sickdays.txt ${SRC}/examples/ri_poisson/sickdays.kzp
     DESTINATION ${WORK})
file(READ ${SRC}/examples/ri_poisson/sickdays.kez ctl)
string(REGEX REPLACE "(\nOPTION CONVERGE[^\n]*\n)" "\\1${added}" nine "${ctl}")
if(nine STREQUAL ctl)
  message(FATAL_ERROR "examples/ri_poisson/sickdays.kez has no CONVERGE option")
endif()
file(WRITE ${WORK}/nine.kez "${nine}")
execute_process(COMMAND ${KEZPREP} -r sickdays WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
                OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kezprep ended with status ${status}:\n${screen}")
endif()
execute_process(COMMAND ${KEZ} -r nine WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
                OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
file(READ ${WORK}/nine.out out)
string(FIND "${out}" "ESTIMATION CONVERGED SUCCESSFULLY" ok)
if(NOT status EQUAL 0 OR ok LESS 0)
  message(FATAL_ERROR "the 9 firms did not converge (status ${status}):\n${out}")
endif()
string(REGEX MATCHALL "\nITERATION [0-9]+ " its "${out}")
list(GET its -1 last)
string(REGEX MATCH "[0-9]+" last "${last}")
guide_has("the iterations of the 9 firms" "converges after ${last} iterations")
string(REGEX MATCH "Log Likelihood: +(-[0-9.]+)" m "${out}")
guide_has("the log-likelihood of the 9 firms" "log-likelihood ${CMAKE_MATCH_1},")
std_errors(bhhh "${out}" "BHHH-based, non-corrected")
std_errors(hess "${out}" "Based on numerical Hessian")
foreach(b h IN ZIP_LISTS bhhh hess)
  string(REGEX MATCH "^([^=]*)=(.*)$" m "${b}")
  set(name "${CMAKE_MATCH_1}")
  set(se "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^[^=]*=" "" h "${h}")
  guide_has("the standard errors of ${name}" "| `${name}` | ${se} | ${h} |")
endforeach()

# A line over 80 columns: the whole screen.
file(WRITE ${WORK}/run.kez
     "DSN = sickdays;\n\n\n\nDEFINE PARAMETER b0; DEFINE PARAMETER b1; DEFINE PARAMETER b2; "
     "DEFINE PARAMETER b3;\n")
execute_process(COMMAND ${KEZ} -r run WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
                OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
string(FIND "${screen}" "exceeds 80 columns" at)
if(NOT status EQUAL 1 OR at LESS 0)
  message(FATAL_ERROR "the over-long line ended with status ${status}:\n${screen}")
endif()
in_guide("message of an over-long line" "${screen}")
