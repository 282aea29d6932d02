# Installs the build into a fresh prefix and checks that the seven programs
# are there and run: each, started without arguments, writes its usage text
# and ends with status 1; the guide lies in share/doc/kez.
# Arguments: -DBUILD=<build folder> -DPREFIX=<scratch prefix>.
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

foreach(doc guide.md README.md)
  if(NOT EXISTS ${PREFIX}/share/doc/kez/${doc})
    message(FATAL_ERROR "${doc} was not installed into ${PREFIX}/share/doc/kez")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
