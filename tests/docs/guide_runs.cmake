# Runs that the guide quotes from outside its worked examples, held against
# what the programs write now:
# - the first 9 firms of examples/ri_poisson with the lines the guide adds
#   to its control file and 48 integration points: the run converges, after
#   the number of iterations the guide gives, at the log-likelihood and the
#   estimates it gives, and each parameter's BHHH and numerical-Hessian
#   standard errors, rounded to three decimals, open the parameter's row of
#   the guide's table; the same model with 24 and with 96 points (started
#   from the 48-point estimates) gives the figures the guide sets beside it;
# - a control line over 80 columns: the guide quotes the screen whole;
# - a STARTING VALUES statement misspelt: the guide's common errors quote
#   the message;
# - a pupils' record one value short: kezprep ends normally, and the guide
#   quotes the summary's lines of the level-2 variables;
# - small runs of kezprep, kez and resgrid whose messages and counts the
#   guide quotes (below).
# Arguments: -DSRC=<source root> -DWORK=<scratch folder> -DKEZPREP= -DKEZ=
# -DRESGRID= (the built programs).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(READ ${SRC}/docs/guide.md guide)

include(${CMAKE_CURRENT_LIST_DIR}/guide_lines.cmake)

# The guide's text with its lines run together, for phrases that a line
# end may break.
string(REGEX REPLACE "[ \n]+" " " flatguide "${guide}")
function(guide_has what)
  # Each argument by its index, so that a semicolon in a quoted line stays.
  set(text "")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 1 ${last})
    string(APPEND text "${ARGV${i}}")
  endforeach()
  string(REGEX REPLACE "[ \n]+" " " text "${text}")
  string(FIND "${flatguide}" "${text}" at)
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

# The standard errors of the parameter `name` in a list of std_errors.
function(std_error var list name)
  list(FILTER list INCLUDE REGEX "^${name}=")
  string(REGEX REPLACE "^[^=]*=" "" list "${list}")
  set(${var} "${list}" PARENT_SCOPE)
endfunction()

# Runs kez on `name`.kez in WORK; it must converge. Its report into `out`.
function(fit out name)
  execute_process(COMMAND ${KEZ} -r ${name} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
                  OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
  file(READ ${WORK}/${name}.out text)
  string(FIND "${text}" "ESTIMATION CONVERGED SUCCESSFULLY" ok)
  if(NOT status EQUAL 0 OR ok LESS 0)
    message(FATAL_ERROR "${name}.kez did not converge (status ${status}):\n${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The log-likelihood of a report (as "-144.4255") into `ll`, and the
# estimates of `bshifts` and `sdfirm` in its results, rounded to three
# decimals, into variables of their names.
function(fitfigures out)
  string(FIND "${out}" "Log Likelihood:" at)
  string(SUBSTRING "${out}" ${at} -1 out)
  string(REGEX MATCH "Log Likelihood: +(-[0-9.]+)" m "${out}")
  set(ll "${CMAKE_MATCH_1}" PARENT_SCOPE)
  foreach(p bshifts sdfirm)
    string(REGEX MATCH "\n +[0-9]+ +${p} +T +([.0-9]+) " m "${out}")
    round3(r "${CMAKE_MATCH_1}")
    set(${p} "${r}" PARENT_SCOPE)
  endforeach()
endfunction()

# The first 9 firms of examples/ri_poisson, with 48 points.
set(added "OPTION USEOBS <= 9;\nOPTION NUMERICAL STANDARD ERRORS;\nOPTION ITERATIONS = 200;\n")
in_guide("lines added to examples/ri_poisson" "${added}")
in_guide("number of points of the 9 firms" "NUMBER OF INTEGRATION POINTS = 48;\n")
file(COPY ${SRC}/examples/ri_poisson/sickdays.txt ${SRC}/examples/ri_poisson/sickdays.kzp
     DESTINATION ${WORK})
file(READ ${SRC}/examples/ri_poisson/sickdays.kez ctl)
string(REGEX REPLACE "(\nOPTION CONVERGE[^\n]*\n)" "\\1${added}" nine "${ctl}")
if(nine STREQUAL ctl)
  message(FATAL_ERROR "examples/ri_poisson/sickdays.kez has no CONVERGE option")
endif()
string(REPLACE "NUMBER OF INTEGRATION POINTS = 24;" "NUMBER OF INTEGRATION POINTS = 48;" nine48
       "${nine}")
if(nine48 STREQUAL nine)
  message(FATAL_ERROR "examples/ri_poisson/sickdays.kez does not integrate with 24 points")
endif()
file(WRITE ${WORK}/nine.kez "${nine48}")
execute_process(COMMAND ${KEZPREP} -r sickdays WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
                OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kezprep ended with status ${status}:\n${screen}")
endif()
fit(out nine)
string(REGEX MATCHALL "\nITERATION [0-9]+ " its "${out}")
list(GET its -1 last)
string(REGEX MATCH "[0-9]+" last "${last}")
guide_has("the iterations of the 9 firms" "converges after ${last} iterations")
fitfigures("${out}")
set(ll48 "${ll}")
guide_has("the fit of the 9 firms"
          "log-likelihood ${ll}, with `bshifts` ${bshifts} and `sdfirm` ${sdfirm}.")
std_errors(bhhh "${out}" "BHHH-based, non-corrected")
std_errors(hess48 "${out}" "Based on numerical Hessian")
foreach(b h IN ZIP_LISTS bhhh hess48)
  string(REGEX MATCH "^([^=]*)=(.*)$" m "${b}")
  set(name "${CMAKE_MATCH_1}")
  set(se "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^[^=]*=" "" h "${h}")
  guide_has("the standard errors of ${name}" "| `${name}` | ${se} | ${h} |")
endforeach()

# The same with 24 and 96 points, from the 48-point estimates.
string(FIND "${out}" "Log Likelihood:" at)
string(SUBSTRING "${out}" ${at} -1 table)
string(REGEX MATCH "\n\n(  [1-9] [^\n]*\n)+" table "${table}")
string(REGEX MATCHALL "  [1-9]  [^\n]*" rows "${table}")
set(start "STARTING VALUES;\n")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^ +[0-9]+ +([A-Za-z0-9_]+) +T +([-.0-9]+) .*$" "  \\1 T \\2\n" row "${row}")
  string(APPEND start "${row}")
endforeach()
string(REGEX REPLACE "STARTING VALUES;.*$" "${start};\n" warm "${nine48}")
foreach(points 24 96)
  string(REPLACE "POINTS = 48;" "POINTS = ${points};" ctl "${warm}")
  file(WRITE ${WORK}/nine${points}.kez "${ctl}")
  fit(out nine${points})
  fitfigures("${out}")
  std_errors(hess "${out}" "Based on numerical Hessian")
  set(ll${points} "${ll}")
  set(shifts${points} "${bshifts}")
  set(sd${points} "${sdfirm}")
  std_error(seshifts${points} "${hess}" bshifts)
  std_error(sesd${points} "${hess}" sdfirm)
endforeach()
std_error(seshifts48 "${hess48}" bshifts)
std_error(sesd48 "${hess48}" sdfirm)
guide_has("the fit with 24 points"
          "they give ${ll24}, `bshifts` ${shifts24} and `sdfirm` ${sd24}, and put the numerical "
          "Hessian's standard error of `sdfirm` at ${sesd24}.")
guide_has("the fit with 96 points"
          "what 48 give: ${ll96}, `bshifts` ${shifts96}, `sdfirm` ${sd96},")
guide_has("the standard errors with 96 points"
          "`sdfirm` ${seshifts96} and ${sesd96}, against ${seshifts48} and ${sesd48}")
guide_has("the log-likelihoods beside glmer's"
          "together ${ll96}, the log-likelihood integrated at glmer's estimates, and kez's maximum "
          "with 96 points (${ll48} with 48, ${ll24} with 24;")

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

# Small runs the kezprep and DEFINE sections and the table of common errors
# quote: the observation limit 0, ID files that leave out or reorder an
# observation, a deviation beyond the single range, a RANGE parameter
# started next to its limit, the longest vectors GHQ POINTS and GHQ WEIGHTS
# fill, and resgrid on a report without standard errors.
set(small ${WORK}/small)
file(MAKE_DIRECTORY ${small})
function(small_run status screen)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${small} RESULT_VARIABLE st
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${status} "${st}" PARENT_SCOPE)
  set(${screen} "${out}" PARENT_SCOPE)
endfunction()
function(expect_status what want got screen)
  if(NOT got EQUAL want)
    message(FATAL_ERROR "${what} ended with status ${got}, not ${want}:\n${screen}")
  endif()
endfunction()
# The first `n` lines of the text in `screen` from `start` on (none for 0;
# `start` must be there).
function(lines_from var screen start n)
  string(FIND "${screen}" "${start}" at)
  if(at LESS 0)
    message(FATAL_ERROR "no '${start}' in:\n${screen}")
  endif()
  set(head "")
  if(n GREATER 0)
    string(SUBSTRING "${screen}" ${at} -1 rest)
    string(REPEAT "[^\n]*\n" ${n} pattern)
    string(REGEX MATCH "^${pattern}" head "${rest}")
  endif()
  set(${var} "${head}" PARENT_SCOPE)
endfunction()

# kezprep on the control text `ctl`: the run ends with status `want`, and
# the first `n` lines of its screen from `start` on stand in the guide.
function(quoted_prep what ctl want start n)
  file(WRITE ${small}/run.kzp "${ctl}")
  small_run(status screen ${KEZPREP} -r run)
  expect_status("${what}" ${want} "${status}" "${screen}")
  lines_from(quoted "${screen}" "${start}" ${n})
  in_guide("${what}" "${quoted}")
endfunction()

file(WRITE ${small}/a.txt "1 0 1\n2 1 2\n3 1 3\n")
guide_has("the observation limit 0" "`OPTION OBSERVATIONS = 0;`")
quoted_prep("count of OBSERVATIONS = 0"
            "ASCII DATA FILES = a.txt;\nOPTION OBSERVATIONS = 0;\nVARIABLES = y x;\n" 0
            "Number of observations:" 1)

set(idf "ID FILE = ids.txt;\nASCII DATA FILES = a.txt;\nVARIABLES = y x;\n")
foreach(ids "1\n3\n" "2\n1\n3\n")
  file(WRITE ${small}/ids.txt "${ids}")
  quoted_prep("ID file that leaves out or reorders an observation" "${idf}" 1
              "ERROR: The ID file" 5)
endforeach()
file(WRITE ${small}/ids.txt "1\n4\n2\n3\n")
quoted_prep("ID file with an ID of no record out of order" "${idf}" 0
            "WARNING: the IDs are not sorted" 0)

guide_has("the deviation beyond the single range" "`VARIABLES = y c(D=-3e38);`")
file(WRITE ${small}/b.txt "1 0 3e38\n2 1 1\n")
quoted_prep("deviation beyond the single range"
            "ASCII DATA FILES = b.txt;\nVARIABLES = y c(D=-3e38);\n" 1
            "ERROR: the value of variable" 3)

# The 7-record logit.
file(WRITE ${small}/r.txt "1 1 0.5\n2 0 -1\n3 1 2\n4 0 0.3\n5 1 -0.2\n6 0 1.5\n7 1 1\n")
file(WRITE ${small}/r.kzp "ASCII DATA FILES = r.txt;\nVARIABLES = y x;\n")
small_run(status screen ${KEZPREP} -r r)
expect_status("kezprep of the 7 records" 0 "${status}" "${screen}")
guide_has("the RANGE parameter" "`DEFINE PARAMETER b; RANGE = (-1,1);`")
foreach(start 0.9999999999 0.9999 0.99)
  file(WRITE ${small}/rng.kez "DSN = r;\nDEFINE PARAMETER b; RANGE = (-1,1);\n"
             "LOGIT MODEL; OUTCOME = y; MODEL = PAR b;\nSTARTING VALUES;\n  b T ${start};\n")
  small_run(status screen ${KEZ} -r rng)
  expect_status("the RANGE parameter started at ${start}" 0 "${status}" "${screen}")
  string(REGEX MATCHALL "is initialized at -1\\.0" at_limit "${screen}")
  list(LENGTH at_limit n)
  string(FIND "${screen}" "ESTIMATION FAILED TO CONVERGE" failed)
  if(start STREQUAL "0.99")
    if(n GREATER 0 OR failed GREATER -1)
      message(FATAL_ERROR "started at 0.99 the run did not converge:\n${screen}")
    endif()
    continue()
  endif()
  lines_from(failure "${screen}" "ERROR:  failure to improve" 2)
  in_guide("end of a run started next to a limit" "${failure}")
  if(failed LESS 0)
    message(FATAL_ERROR "started at ${start} the run converged:\n${screen}")
  endif()
  if(start STREQUAL "0.9999")
    if(n GREATER 0)
      message(FATAL_ERROR "started at 0.9999 a trial point reached the limit:\n${screen}")
    endif()
  else()
    guide_has("the trial points on the limit" "for each of the ${n} trial points")
    lines_from(limit "${screen}" "ERROR:  parameter 'b' is initialized" 2)
    in_guide("trial point on the limit" "${limit}")
  endif()
endforeach()

# Vectors filled from the Gauss-Hermite rule: accepted up to 20 points.
foreach(case "19;WEIGHTS;0" "20;WEIGHTS;1" "20;POINTS(STD=1);0" "21;POINTS(STD=1);1")
  list(GET case 0 dim)
  list(GET case 1 init)
  list(GET case 2 refused)
  set(ctl "DSN = r;\nDEFINE VECTOR v; DIM = ${dim}; INITIAL = GHQ ${init};\nSTARTING VALUES;\n")
  foreach(i RANGE 1 ${dim})
    string(APPEND ctl "  v${i} T AUTOMATIC\n")
  endforeach()
  file(WRITE ${small}/ghq.kez "${ctl};\n")
  small_run(status screen ${KEZ} -r ghq)
  string(FIND "${screen}" "unable to automatically generate" at)
  if(refused)
    expect_status("GHQ ${init} with DIM = ${dim}" 1 "${status}" "${screen}")
    lines_from(unable "${screen}" "ERROR:  unable" 2)
    in_guide("vector too long for GHQ ${init}" "${unable}")
  elseif(at GREATER -1)
    message(FATAL_ERROR "GHQ ${init} with DIM = ${dim} was refused:\n${screen}")
  endif()
endforeach()

# A numerical search that ends where the surface is not concave: the report
# has no standard errors, and resgrid finds no estimates in it.
file(WRITE ${small}/ns.kez "OPTION NUMERICAL SEARCH;\nDSN = r;\nDEFINE PARAMETER a;\n"
           "DEFINE PARAMETER b;\nLOGIT MODEL; OUTCOME = y; MODEL = PAR a * PAR b;\n"
           "STARTING VALUES;\n  a T 0\n  b T 0;\n")
small_run(status screen ${KEZ} -r ns)
expect_status("the numerical search" 0 "${status}" "${screen}")
file(READ ${small}/ns.out out)
string(FIND "${out}" "The likelihood surface is not concave." box)
string(REGEX MATCH "\n  1  a +T +0.0 +\\? +\\?\n" unknown "${out}")
if(box LESS 0 OR NOT unknown)
  message(FATAL_ERROR "ns.out is not a report without standard errors:\n${out}")
endif()
small_run(status screen ${RESGRID} ns)
expect_status("resgrid on ns.out" 1 "${status}" "${screen}")
string(REGEX MATCH "ERROR: [^\n]*" noest "${screen}")
guide_has("resgrid on a report without standard errors" "resgrid: `${noest}`")

# STARTING VALUES misspelt: the message, with no line shown, as the table of
# common errors quotes it (its lines joined by " / ").
file(READ ${SRC}/examples/ri_poisson/sickdays.kez ctl)
string(REPLACE "\nSTARTING VALUES;" "\nSTARTNG VALUES;" misspelt "${ctl}")
file(WRITE ${WORK}/misspelt.kez "${misspelt}")
execute_process(COMMAND ${KEZ} -r misspelt WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
                OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
string(STRIP "${screen}" message)
string(FIND "${message}" "starting values" at)
if(misspelt STREQUAL ctl OR NOT status EQUAL 1 OR at LESS 0)
  message(FATAL_ERROR "the misspelt STARTING VALUES ended with status ${status}:\n${screen}")
endif()
string(REPLACE "\n" "` / `" message "${message}")
guide_has("the message of a misspelt STARTING VALUES" "| `${message}` |")

# A record one value short: the next record's ID completes it and the rest
# of that line is skipped, with no message; the summary shows it.
file(MAKE_DIRECTORY ${WORK}/short)
file(COPY ${SRC}/examples/schools/schools.kzp DESTINATION ${WORK}/short)
file(READ ${SRC}/examples/schools/pupils.txt raw)
string(REPLACE "\n101 -0.357 1 1.517 1\n" "\n101 -0.357 1 1.517\n" short "${raw}")
if(short STREQUAL raw)
  message(FATAL_ERROR "examples/schools/pupils.txt has not the record the guide shortens")
endif()
file(WRITE ${WORK}/short/pupils.txt "${short}")
execute_process(COMMAND ${KEZPREP} -r schools WORKING_DIRECTORY ${WORK}/short
                RESULT_VARIABLE status OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kezprep on the short record ended with status ${status}:\n${screen}")
endif()
file(STRINGS ${WORK}/short/schools.sum level2 REGEX "^(pass|ses|girl) ")
string(REPLACE ";" "\n" level2 "${level2}")
in_guide("summary of a record one value short" "${level2}")

# Runs on the pupils data: a regressor in other units draws the
# small-eigenvalue box (a million times girl: the same t-statistic, and the
# box under NUMERICAL STANDARD ERRORS and HUBER, neither without them); an
# OPTION error's summary of the options; a surplus starting value; a line
# over 80 columns at SCREEN INFO LEVEL 0; 601 parameters, more than resgrid
# and update read.
set(pupils ${WORK}/pupils)
file(MAKE_DIRECTORY ${pupils})
file(COPY ${SRC}/examples/schools/pupils.txt ${SRC}/examples/schools/schools.kzp
          ${SRC}/examples/schools/schools.kez DESTINATION ${pupils})
function(pupils_run status screen)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${pupils} RESULT_VARIABLE st
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${status} "${st}" PARENT_SCOPE)
  set(${screen} "${out}" PARENT_SCOPE)
endfunction()
pupils_run(status screen ${KEZPREP} -r schools)
expect_status("kezprep of the pupils" 0 "${status}" "${screen}")

string(CONCAT logit "DSN = schools;\nDEFINE PARAMETER b0;\nDEFINE REGRESSOR SET x; VAR = girl;\n"
       "LOGIT MODEL; OUTCOME = pass;\n  MODEL = PAR b0 + REGSET x;\nSTARTING VALUES;\n"
       "  b0    T 0\n  bgirl T 0;\n")
in_guide("logit of pass on girl" "OPTION NUMERICAL STANDARD ERRORS;\n${logit}")
guide_has("the regressor in other units" "the regressor `girl*0.000001` in place of `girl`"
          " (`VAR = girl*0.000001;`)")
foreach(opt "NUMERICAL STANDARD ERRORS" "HUBER" "")
  foreach(form girl girl*0.000001)
    string(REPLACE "VAR = girl;" "VAR = ${form};" ctl "${logit}")
    if(opt)
      set(ctl "OPTION ${opt};\n${ctl}")
    endif()
    file(WRITE ${pupils}/units.kez "${ctl}")
    pupils_run(status screen ${KEZ} -r units)
    expect_status("the logit of girl as ${form} (${opt})" 0 "${status}" "${screen}")
    file(READ ${pupils}/units.out out)
    string(REGEX MATCH "\n  2  bgirl +T +([.0-9]+) +[.0-9]+ +([.0-9]+)\n" row "${out}")
    if(NOT row)
      message(FATAL_ERROR "no row of bgirl in the logit of ${form} (${opt}):\n${out}")
    endif()
    set(est "${CMAKE_MATCH_1}")
    set(t "${CMAKE_MATCH_2}")
    string(FIND "${out}" "worrisomely small" box)
    if(form STREQUAL "girl")
      if(NOT box LESS 0)
        message(FATAL_ERROR "the plain logit (${opt}) has a small-eigenvalue box:\n${out}")
      endif()
      if(opt STREQUAL "NUMERICAL STANDARD ERRORS")
        set(plain_t "${t}")
        guide_has("the plain logit" "converges with `bgirl` ${est} and the t-statistic ${t}, and no")
      endif()
    elseif(opt)
      if(box LESS 0)
        message(FATAL_ERROR "the logit of ${form} (${opt}) has no small-eigenvalue box:\n${out}")
      endif()
      if(opt STREQUAL "NUMERICAL STANDARD ERRORS")
        if(NOT t STREQUAL plain_t)
          message(FATAL_ERROR "the t-statistic of ${form} is ${t}, not ${plain_t}")
        endif()
        guide_has("the logit in other units" "converges with `bgirl` ${est}, a standard")
        guide_has("its t-statistic" "and the same t-statistic ${t}, and its")
        string(REGEX MATCH "\n(\\*  The smallest eigenvalue[^\n]*\n([^\n]*\n)[^\n]*\n[^\n]*)\n" m "${out}")
        in_guide("small-eigenvalue box" "${CMAKE_MATCH_1}")
      endif()
    elseif(NOT box LESS 0)
      message(FATAL_ERROR "the BHHH fit of ${form} has a small-eigenvalue box:\n${out}")
    endif()
  endforeach()
endforeach()

# The same logit with girl twice and OPTION HUBER: with the numerical
# Hessian's table asked for, the not-concave box leaves that table out and
# keeps the Huber table, whose rows the guide quotes; with HUBER alone the
# same table comes without the box.
string(REPLACE "VAR = girl;" "VAR = girl girl;" twice "${logit}")
string(REPLACE "  bgirl T 0;\n" "  bgirl T 0\n  bgirl2 T 0;\n" twice "${twice}")
guide_has("girl twice" "(`VAR = girl girl;`, and a third entry `bgirl2 T 0`)")
set(huberrows "")
foreach(opts "OPTION NUMERICAL STANDARD ERRORS;\nOPTION HUBER;\n" "OPTION HUBER;\n")
  file(WRITE ${pupils}/twice.kez "${opts}${twice}")
  pupils_run(status screen ${KEZ} -r twice)
  expect_status("the logit of girl twice (${opts})" 0 "${status}" "${screen}")
  file(READ ${pupils}/twice.out out)
  string(FIND "${out}" "The likelihood surface is not concave." box)
  string(FIND "${out}" "Based on numerical Hessian" hess)
  string(REGEX MATCH "==== Huber-corrected ====\n[^\n]*\n\n[^\n]*\n(  2  bgirl [^\n]*\n  3  bgirl2 [^\n]*)\n" m "${out}")
  set(rows "${CMAKE_MATCH_1}")
  if(NOT m OR NOT hess LESS 0 OR (opts MATCHES "NUMERICAL" AND box LESS 0)
     OR (NOT opts MATCHES "NUMERICAL" AND NOT box LESS 0))
    message(FATAL_ERROR "the logit of girl twice (${opts}):\n${out}")
  endif()
  if(huberrows AND NOT rows STREQUAL huberrows)
    message(FATAL_ERROR "HUBER alone gives other Huber rows:\n${rows}\n${huberrows}")
  endif()
  set(huberrows "${rows}")
endforeach()
in_guide("Huber rows of girl twice" "${huberrows}")

# A parameter name holding % is read as a macro reference.
string(REPLACE "  bgirl T 0;" "  b%x T 0;" percent "${logit}")
file(WRITE ${pupils}/percent.kez "${percent}")
pupils_run(status screen ${KEZ} -r percent)
expect_status("the name b%x" 1 "${status}" "${screen}")
string(REGEX MATCH "ERROR: macro reference[^\n]*" m "${screen}")
if(NOT m)
  message(FATAL_ERROR "the name b%x was not read as a macro reference:\n${screen}")
endif()
guide_has("the message of the name b%x" "\"${m}\"")

# The starting-values listing writes six decimals, the results table the
# digits.
file(READ ${pupils}/schools.kez ctl)
string(REPLACE "  bmean T 0\n" "  bmean F 1.9109E-116\n" tiny "${ctl}")
file(WRITE ${pupils}/tinyfix.kez "${tiny}")
pupils_run(status screen ${KEZ} -r tinyfix)
expect_status("bmean F 1.9109E-116" 0 "${status}" "${screen}")
file(READ ${pupils}/tinyfix.out out)
string(REGEX MATCH "\n  4  bmean +F +0\\.000000\n" listed "${out}")
string(REGEX MATCH "\n  4  bmean +F +1\\.910900-116\n" result "${out}")
if(NOT listed OR NOT result)
  message(FATAL_ERROR "bmean F 1.9109E-116 is not listed as 0.000000 and reported with its digits:\n${out}")
endif()
guide_has("the listing of bmean F 1.9109E-116" "the entry `bmean F 1.9109E-116` of the pupils example is"
          " listed with the value `0.000000`")
guide_has("the result of bmean F 1.9109E-116" "digits (`1.910900-116`)")

# Under NUMERICAL SEARCH a numerical matrix singular by the scaled test
# draws the box with a value large in absolute terms.
string(CONCAT near "OPTION NUMERICAL SEARCH;\nOPTION HESSIAN MATRIX;\nDSN = schools;\n"
       "DEFINE PARAMETER b0;\nDEFINE REGRESSOR SET x; VAR = girl*1E20 girl*1E20+ses*1E9;\n"
       "LOGIT MODEL; OUTCOME = pass;\n  MODEL = PAR b0 + REGSET x;\n"
       "STARTING VALUES;\n  b0    T 0\n  bgirl T 0\n  bgirl2 T 0;\n")
guide_has("the near pair of regressors" "(`VAR = girl*1E20 girl*1E20+ses*1E9;`, with")
file(WRITE ${pupils}/near.kez "${near}")
pupils_run(status screen ${KEZ} -r near)
expect_status("the near pair of regressors" 0 "${status}" "${screen}")
file(READ ${pupils}/near.out out)
string(REGEX MATCH "\n(\\*  The smallest eigenvalue[^\n]*\n\\*  second derivatives is worrisomely small: +[0-9.]+E\\+[0-9]+ +\\*)\n" m "${out}")
set(box "${CMAKE_MATCH_1}")
string(REGEX MATCH "\nbgirl +-[0-9.]+E\\+[0-9]+ (-[0-9.]+E\\+[0-9]+)\n" d "${out}")
set(diag "${CMAKE_MATCH_1}")
string(FIND "${out}" "failure to improve" failed)
if(NOT m OR NOT d OR failed LESS 0)
  message(FATAL_ERROR "the near pair of regressors:\n${out}")
endif()
in_guide("the box of the near pair" "${box}")
guide_has("the diagonal of the near pair" "shows ${diag} on the diagonal")

# An OPTION error: the summary names two options kez refuses and leaves out
# some that it accepts.
file(READ ${pupils}/schools.kez ctl)
string(REPLACE "DSN = schools;" "OPTION FOO;\nDSN = schools;" bad "${ctl}")
file(WRITE ${pupils}/opt.kez "${bad}")
pupils_run(status summary ${KEZ} -r opt)
expect_status("OPTION FOO" 1 "${status}" "${summary}")
string(FIND "${summary}" "ERROR encountered in an OPTION statement.  The correct syntax is:" at)
if(at LESS 0)
  message(FATAL_ERROR "OPTION FOO did not give the OPTION message:\n${summary}")
endif()
string(TOLOWER "${summary}" lower)
foreach(case "maximum number of frequency tables = 30;1;1" "maximum number of regressors = 30;1;1"
             "USEOBS = 3;0;0" "USEID = 101;0;0" "GRADIENTCHECK;0;0" "VERSION = 2;0;0"
             "PROFICIENCY = GURU;0;0" "SPARSITY = YES;0;0"
             "MAXIMUM NUMBER OF SUMMARY STATISTICS = 30;0;0")
  list(GET case 0 option)
  list(GET case 1 listed)
  list(GET case 2 want)
  string(REGEX REPLACE " *=.*| *;$" "" word "${option}")
  string(TOLOWER "${word}" word)
  string(FIND "${lower}" "option ${word}" at)
  if((listed AND at LESS 0) OR (NOT listed AND NOT at LESS 0))
    message(FATAL_ERROR "the OPTION summary and '${word}' (listed ${listed}):\n${summary}")
  endif()
  string(REGEX REPLACE ";$" "" option "${option}")
  string(REPLACE "DSN = schools;" "OPTION ${option};\nDSN = schools;" one "${ctl}")
  file(WRITE ${pupils}/opt.kez "${one}")
  pupils_run(status screen ${KEZ} -r opt)
  expect_status("OPTION ${option}" ${want} "${status}" "${screen}")
  if(listed)
    guide_has("the refused option ${word}" "`${word}`")
  else()
    string(TOUPPER "${word}" upper)
    guide_has("the option left out ${upper}" "${upper}")
  endif()
endforeach()

# A surplus entry of STARTING VALUES: on the last line before the
# semicolon, and with the semicolon on a line of its own.
foreach(tail "  sds   T 1\n  extra T 0;\n" "  sds   T 1\n  extra T 0\n;\n")
  string(REPLACE "  sds   T 1;\n" "${tail}" surplus "${ctl}")
  file(WRITE ${pupils}/surplus.kez "${surplus}")
  pupils_run(status screen ${KEZ} -r surplus)
  expect_status("a surplus starting value" 1 "${status}" "${screen}")
  string(STRIP "${screen}" screen)
  in_guide("message of a surplus starting value" "${screen}")
endforeach()

# At SCREEN INFO LEVEL 0 a line over 80 columns still reaches the screen.
file(WRITE ${pupils}/quiet.kez "OPTION SCREEN INFO LEVEL = 0;\nDSN = schools;\n"
           "DEFINE PARAMETER b0; DEFINE PARAMETER b1; DEFINE PARAMETER b2; "
           "DEFINE PARAMETER b3;\n")
pupils_run(status screen ${KEZ} -r quiet)
expect_status("an over-long line at SCREEN INFO LEVEL 0" 1 "${status}" "${screen}")
string(FIND "${screen}" "exceeds 80 columns" at)
if(at LESS 0)
  message(FATAL_ERROR "at SCREEN INFO LEVEL 0 the over-long line was not shown:\n${screen}")
endif()
guide_has("errors at SCREEN INFO LEVEL 0" "a line longer than 80 columns")

# 601 parameters: kez converges; resgrid and update stop at their limits.
set(big "${ctl}")
set(defs "")
set(starts "")
foreach(i RANGE 1 596)
  string(APPEND defs "DEFINE PARAMETER p${i};\n")
  string(APPEND starts "  p${i} F 0\n")
endforeach()
string(REPLACE "DSN = schools;\n" "OPTION MAXIMUM NUMBER OF REFERENCE NUMBERS = 1000;\nDSN = schools;\n${defs}" big "${big}")
string(REPLACE "  bmean T 0\n" "  bmean T 0\n${starts}" big "${big}")
file(WRITE ${pupils}/big.kez "${big}")
pupils_run(status screen ${KEZ} -r big)
file(READ ${pupils}/big.out out)
string(FIND "${out}" "ESTIMATION CONVERGED SUCCESSFULLY" ok)
string(FIND "${out}" "Number of parameters in model:      601" n601)
if(NOT status EQUAL 0 OR ok LESS 0 OR n601 LESS 0)
  message(FATAL_ERROR "the run of 601 parameters ended with status ${status}:\n${out}")
endif()
guide_has("kez's run of 601 parameters" "a run of 601 parameters converges")
foreach(prog RESGRID UPDATE)
  pupils_run(status screen ${${prog}} big)
  expect_status("${prog} on 601 parameters" 1 "${status}" "${screen}")
  string(REGEX MATCH "ERROR: maximum number of parameters[^\n]*" limit "${screen}")
  if(NOT limit)
    message(FATAL_ERROR "${prog} on 601 parameters:\n${screen}")
  endif()
  guide_has("${prog}'s limit" "\"${limit}\"")
endforeach()

# The first data file as the ID file: a record of the second file with an
# ID the first has not.
file(WRITE ${small}/a.txt "1 0 5\n2 1 6\n3 1 7\n")
file(WRITE ${small}/b.txt "1 0 8\n4 1 9\n")
string(REPLACE "\n" ";" brecords "1 0 8\n4 1 9")
in_guide("records of b.txt" "1 0 8\n4 1 9\n")
guide_has("the two data files" "With `ASCII DATA FILES = a.txt b.txt;`, `LEVEL 1 VAR = y;` and"
          " `LEVEL 2 VAR = x;`")
quoted_prep("ID file message without an ID file"
            "ASCII DATA FILES = a.txt b.txt;\nLEVEL 1 VAR = y;\nLEVEL 2 VAR = x;\n" 1
            "ERROR: The ID file" 15)

# Variables missing from the data: in an expression, and in a regressor
# set's list.
function(missing_variable what clause want cell)
  file(WRITE ${small}/nf.kez "DSN = r;\n${clause}STARTING VALUES;\n  b T 0;\n")
  small_run(status screen ${KEZ} -r nf)
  expect_status("a missing variable (${what})" 1 "${status}" "${screen}")
  string(FIND "${screen}" "\n${want}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${what}: not '${want}':\n${screen}")
  endif()
  guide_has("the message of a missing variable (${what})" "| `${want}` | ${cell}")
  # The caret stands under the first character of the name in the line
  # shown above it.
  string(REGEX MATCH "\n([^\n]*xx[^\n]*)\n( *)\\^\n" m "${screen}")
  if(NOT m)
    message(FATAL_ERROR "${what}: no line with a caret:\n${screen}")
  endif()
  string(FIND "${CMAKE_MATCH_1}" "xx" name_at)
  string(LENGTH "${CMAKE_MATCH_2}" caret_at)
  if(NOT name_at EQUAL caret_at)
    message(FATAL_ERROR "${what}: the caret stands at column ${caret_at}, the name at ${name_at}:\n${screen}")
  endif()
  guide_has("where the caret of a missing variable stands"
            "the caret stands under the name's first character")
endfunction()
missing_variable("KEEP IF" "DEFINE PARAMETER b;\nLOGIT MODEL; KEEP IF xx > 1; OUTCOME = y;\n  MODEL = PAR b;\n"
                 "ERROR:  variable 'xx' not found." "an expression (KEEP IF")
missing_variable("OUTCOME" "DEFINE PARAMETER b;\nLOGIT MODEL; OUTCOME = xx;\n  MODEL = PAR b;\n"
                 "ERROR:  variable 'xx' not found." "an expression (KEEP IF")
missing_variable("a regressor set" "DEFINE REGRESSOR SET x; VAR = xx;\nLOGIT MODEL; OUTCOME = y; MODEL = REGSET x;\n"
                 "ERROR:  variable 'xx' not found in the data." "the same in the VAR list")

# A count model's mean beyond the range of doubles at the starting values:
# no message of its own before the two lines.
file(READ ${SRC}/examples/ri_poisson/sickdays.kez ctl)
string(REPLACE "  b0      T -2\n" "  b0      T 800\n" b800 "${ctl}")
if(b800 STREQUAL ctl)
  message(FATAL_ERROR "examples/ri_poisson/sickdays.kez does not start b0 at -2")
endif()
file(WRITE ${WORK}/b800.kez "${b800}")
execute_process(COMMAND ${KEZ} -r b800 WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
                OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
string(REGEX MATCH "\nERROR: the log-likelihood cannot be computed at the starting values\\.\n(The first observation concerned has ID=[0-9]+\\.)\n$" m "${screen}")
set(idline "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "ERROR" errors "${screen}")
list(LENGTH errors nerrors)
if(NOT status EQUAL 1 OR NOT m OR NOT nerrors EQUAL 1)
  message(FATAL_ERROR "b0 T 800 ended with status ${status}:\n${screen}")
endif()
guide_has("the lines of b0 T 800" "(`b0 T 800` in `examples/ri_poisson/sickdays.kez`) gives just "
          "`ERROR: the log-likelihood cannot be computed at the starting values.` and `"
          "${idline}`")

# Digits that update copies: a linear model of the reading scores on a
# regressor of about 1E-05 converges with a coefficient written in
# scientific form, and the rerun from update's control file starts lower;
# two thresholds written alike are refused.
set(lin ${WORK}/lin)
file(MAKE_DIRECTORY ${lin})
file(COPY ${SRC}/examples/ri_linear/scores.txt ${SRC}/examples/ri_linear/scores.kzp
     DESTINATION ${lin})
string(CONCAT tiny "DSN = scores;\nDEFINE PARAMETER b0;\n"
       "DEFINE REGRESSOR SET x; VAR = 0.00001 + hours*0.00000000001;\n"
       "DEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = pupil;\n"
       "CONTINUOUS MODEL; OUTCOME = score;\n  MODEL = PAR b0 + REGSET x + RES(DRAW=_IID, REF=pupil);\n"
       "STARTING VALUES;\n  b0      T 50\n  bhours  T 0\n  sdpupil T 5;\n")
in_guide("the linear model on a regressor of about 1E-05" "${tiny}")
file(WRITE ${lin}/tiny.kez "${tiny}")
foreach(step "${KEZPREP};-r;scores" "${KEZ};-r;tiny" "${UPDATE};tiny")
  execute_process(COMMAND ${step} WORKING_DIRECTORY ${lin} RESULT_VARIABLE status
                  OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
  expect_status("'${step}'" 0 "${status}" "${screen}")
  if(step MATCHES "KEZ;")
    file(READ ${lin}/tiny.out out)
    string(FIND "${out}" "ESTIMATION CONVERGED SUCCESSFULLY" ok)
    string(REGEX MATCH "Log Likelihood: +(-[0-9.]+)\n[^\n]*\n[^\n]*\n\n(  1  b0 [^\n]*\n  2  bhours [^\n]*)\n" m "${out}")
    if(ok LESS 0 OR NOT m)
      message(FATAL_ERROR "tiny.kez did not converge:\n${out}")
    endif()
    guide_has("the log-likelihood of the regressor of about 1E-05"
              "converges at the log-likelihood ${CMAKE_MATCH_1} with")
    in_guide("its estimates" "${CMAKE_MATCH_2}")
    string(REGEX MATCH "\n  2  bhours +T +([0-9.]+E\\+[0-9][0-9]) " m "${out}")
    if(NOT m)
      message(FATAL_ERROR "bhours is not written in scientific form:\n${out}")
    endif()
    guide_has("the coefficient in scientific form" "and keeps 7 (`${CMAKE_MATCH_1}`)")
  endif()
endforeach()
execute_process(COMMAND ${KEZ} -r tiny WORKING_DIRECTORY ${lin} RESULT_VARIABLE status
                OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
file(READ ${lin}/tiny.out out)
string(REGEX MATCH "\nITERATION 1 +LOG-LIKELIHOOD: +(-[0-9.]+)\n" m "${out}")
if(NOT status EQUAL 0 OR NOT m)
  message(FATAL_ERROR "the rerun of tiny.kez ended with status ${status}:\n${out}")
endif()
guide_has("the start of the rerun" "the rerun starts at the log-likelihood ${CMAKE_MATCH_1} (its first")

# resgrid -t computes t from the printed estimate and standard error: for
# an intercept written in scientific form it differs in its last digit
# from the report's.
string(CONCAT const "OPTION ITERATIONS = 200;\nDSN = scores;\nDEFINE REGRESSOR SET c; VAR = 2.5E-13;\n"
       "DEFINE PARAMETER bhours;\nDEFINE NORMAL DISTRIBUTION; DIM = 1; NAME = pupil;\n"
       "CONTINUOUS MODEL; OUTCOME = score;\n"
       "  MODEL = REGSET c + PAR bhours * hours + RES(DRAW=_IID, REF=pupil);\n"
       "STARTING VALUES;\n  b0      T 0\n  bhours  T 0\n  sdpupil T 5;\n")
in_guide("the intercept as a constant regressor" "${const}")
file(WRITE ${lin}/const.kez "${const}")
execute_process(COMMAND ${KEZ} -r const WORKING_DIRECTORY ${lin} RESULT_VARIABLE status
                OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
expect_status("the intercept as a constant regressor" 0 "${status}" "${screen}")
file(READ ${lin}/const.out out)
string(FIND "${out}" "ESTIMATION CONVERGED SUCCESSFULLY" ok)
string(REGEX MATCH "\n(  1  b0 +T +[-.0-9E+]+ +[-.0-9E+]+ +([0-9.]+))\n" m "${out}")
set(row "${CMAKE_MATCH_1}")
set(t "${CMAKE_MATCH_2}")
if(ok LESS 0 OR NOT m)
  message(FATAL_ERROR "the intercept as a constant regressor:\n${out}")
endif()
in_guide("the row of the constant regressor" "${row}")
execute_process(COMMAND ${RESGRID} -t const WORKING_DIRECTORY ${lin} RESULT_VARIABLE status
                OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
expect_status("resgrid -t const" 0 "${status}" "${screen}")
string(REGEX MATCH "\nb0 [^\n]*\n +\\(([0-9.]+)\\)\n" m "${screen}")
set(rt "${CMAKE_MATCH_1}")
if(NOT m OR rt STREQUAL t)
  message(FATAL_ERROR "resgrid -t shows ${rt} for the report's ${t}:\n${screen}")
endif()
guide_has("resgrid -t on the constant regressor" "and `resgrid -t` shows (${rt}) under it")

file(COPY ${SRC}/examples/oprobit/ratings.txt ${SRC}/examples/oprobit/ratings.kzp
          ${SRC}/examples/oprobit/ratings.kez DESTINATION ${lin})
file(READ ${lin}/ratings.kez ctl)
string(REGEX REPLACE "\n  c2( +)T 0\n  c3( +)T 1\n" "\n  c2\\1T 5.192343E+14\n  c3\\2T 5.192343E+14\n" alike "${ctl}")
if(alike STREQUAL ctl)
  message(FATAL_ERROR "examples/oprobit/ratings.kez does not start c2 at 0 and c3 at 1")
endif()
file(WRITE ${lin}/alike.kez "${alike}")
foreach(step "${KEZPREP};-r;ratings" "${KEZ};-r;alike")
  execute_process(COMMAND ${step} WORKING_DIRECTORY ${lin} RESULT_VARIABLE status
                  OUTPUT_VARIABLE screen ERROR_VARIABLE screen)
endforeach()
expect_status("thresholds written alike" 1 "${status}" "${screen}")
guide_has("thresholds written alike" "both `5.192343E+14`)")
string(STRIP "${screen}" screen)
in_guide("the refusal of thresholds written alike" "${screen}")
