# Installs the build into a fresh prefix and checks that the seven programs
# are there and run: each, started without arguments, writes its usage text
# and ends with status 1; the documents lie in share/doc/kez/docs, with the
# examples and scripts the guide names at the paths it gives, and every
# relative link of an installed document leads to a file or folder that was
# installed with it (a link to a heading of a document leads to a heading
# that the document has).
# Arguments: -DBUILD=<build folder> -DPREFIX=<scratch prefix> -DSRC=<source root>.
cmake_policy(SET CMP0057 NEW)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}${err}")
endif()

set(usage_kezprep "Usage: kezprep [-h] [-r] [-o file.dat] [-m macrofile] file.kzp")
set(usage_kez "Usage:  kez [-h] [-r] [-o outfile] [-m macrofile] file.kez")
set(usage_widekez "${usage_kez}")
set(usage_maxkez "${usage_kez}")
set(usage_resgrid "Usage: resgrid [-c] [-s] [-{NS|ns|t|p}] [-n] name [name...[+]...name]")
set(usage_update "Usage: \"update [-f] file [...]\"")
set(usage_chicmp "Usage: chicmp name name")

foreach(prog kezprep kez widekez maxkez resgrid update chicmp)
  set(exe ${PREFIX}/bin/${prog})
  if(NOT EXISTS ${exe})
    message(FATAL_ERROR "${prog} was not installed into ${PREFIX}/bin")
  endif()
  execute_process(COMMAND ${exe} WORKING_DIRECTORY ${PREFIX}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "${prog} without arguments ended with status ${status}:\n${out}${err}")
  endif()
  string(FIND "${out}" "${usage_${prog}}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${prog} did not write its usage text:\n${out}${err}")
  endif()
endforeach()

set(docdir ${PREFIX}/share/doc/kez)
foreach(doc guide.md README.md architecture.md)
  if(NOT EXISTS ${docdir}/docs/${doc})
    message(FATAL_ERROR "${doc} was not installed into ${docdir}")
  endif()
endforeach()

# The files of the source tree that the guide names by path lie at the same
# paths under the installed folder: the bundled examples, the worked
# control files of docs/examples (under docs/examples there too) and the
# scripts of tests/tools/examples, R, Python and shell alike; a Python
# script's own modules (those of its folder in the source tree that it
# imports) are installed beside it.
file(READ ${docdir}/docs/guide.md guide)
string(REGEX MATCHALL "(docs/|tests/tools/)?examples/[A-Za-z0-9_./]*[A-Za-z0-9_]" named "${guide}")
list(REMOVE_DUPLICATES named)
set(found 0)
foreach(path IN LISTS named)
  if(NOT EXISTS ${docdir}/${path})
    message(FATAL_ERROR "the guide names ${path}, which was not installed as ${docdir}/${path}")
  endif()
  if(path MATCHES "^tests/tools/.*\\.py$")
    file(STRINGS ${docdir}/${path} imports REGEX "^(import|from) [A-Za-z_]+")
    foreach(line IN LISTS imports)
      string(REGEX REPLACE "^(import|from) ([A-Za-z_]+).*$" "\\2" module "${line}")
      get_filename_component(folder ${path} DIRECTORY)
      if(EXISTS ${SRC}/${folder}/${module}.py AND NOT EXISTS ${docdir}/${folder}/${module}.py)
        message(FATAL_ERROR "${path} imports ${module}, which was not installed beside it")
      endif()
    endforeach()
  endif()
  math(EXPR found "${found} + 1")
endforeach()
foreach(path examples/schools tests/tools/examples/ri_poisson9.R tests/tools/examples/slopes_aq.py
        tests/tools/examples/slopes_points.sh tests/tools/examples/joint.py)
  if(NOT path IN_LIST named)
    message(FATAL_ERROR "the guide does not name ${path}")
  endif()
endforeach()
# What a run leaves beside an example in the source tree is not installed.
file(GLOB_RECURSE left ${docdir}/examples/*.dat ${docdir}/examples/*.out ${docdir}/examples/*.sum)
if(left)
  message(FATAL_ERROR "files of a run were installed with the examples: ${left}")
endif()

# The installed kezprep prepares the installed pupils example, as the
# guide's first run does.
set(run ${PREFIX}/first-run)
file(COPY ${docdir}/examples/schools/ DESTINATION ${run})
execute_process(COMMAND ${PREFIX}/bin/kezprep -r schools WORKING_DIRECTORY ${run}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${out}" "Number of observations:     100" at)
if(NOT status EQUAL 0 OR at LESS 0)
  message(FATAL_ERROR "kezprep on the installed schools example ended with status ${status}:\n"
                      "${out}${err}")
endif()

# The anchors of a document's headings, as Markdown renderers make them:
# lower case, punctuation other than '-' and '_' dropped, blanks to '-'.
function(anchors file out)
  file(STRINGS ${file} heads REGEX "^#+ ")
  set(list "")
  foreach(h IN LISTS heads)
    string(REGEX REPLACE "^#+ +" "" h "${h}")
    string(TOLOWER "${h}" h)
    string(REGEX REPLACE "[^a-z0-9 _-]" "" h "${h}")
    string(REPLACE " " "-" h "${h}")
    list(APPEND list "${h}")
  endforeach()
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE docs ${docdir}/*.md)
set(checked 0)
foreach(doc IN LISTS docs)
  get_filename_component(dir ${doc} DIRECTORY)
  file(READ ${doc} text)
  # Code blocks and code spans are not links.
  string(REGEX REPLACE "```[^`]*```" "" text "${text}")
  string(REGEX REPLACE "`[^`\n]*`" "" text "${text}")
  # A CMake list splits badly at brackets: each target is taken out of its
  # "](...)" into a mark of its own first.
  string(REPLACE "<" "" text "${text}")
  string(REGEX REPLACE "\\]\\(([^) ]+)\\)" "<link:\\1>" text "${text}")
  string(REGEX MATCHALL "<link:[^>]+>" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^<link:(.*)>$" "\\1" target "${link}")
    if(target MATCHES "^[a-z]+:")
      continue()
    endif()
    string(REGEX MATCH "#.*$" anchor "${target}")
    string(REGEX REPLACE "#.*$" "" path "${target}")
    if(path STREQUAL "")
      set(linked ${doc})
    else()
      set(linked ${dir}/${path})
    endif()
    if(NOT EXISTS ${linked})
      message(FATAL_ERROR "${doc} links to '${target}', which was not installed")
    endif()
    if(NOT anchor STREQUAL "")
      string(SUBSTRING "${anchor}" 1 -1 anchor)
      anchors(${linked} heads)
      if(NOT anchor IN_LIST heads)
        message(FATAL_ERROR "${doc} links to '${target}': no such heading")
      endif()
    endif()
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()
if(checked LESS 10)
  message(FATAL_ERROR "only ${checked} links were found in the installed documents")
endif()
file(REMOVE_RECURSE ${PREFIX})
