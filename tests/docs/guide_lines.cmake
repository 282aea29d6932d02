# The check the scripts that hold the guide against the programs share:
# in_guide reads the guide's text from the variable `guide` of its caller.

# Every line of `text` that is not blank stands in the guide as a line of an
# indented block (four blanks first), trailing blanks left out.
function(in_guide what text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    string(REPLACE "<semicolon>" ";" line "${line}")
    string(REGEX REPLACE " +$" "" line "${line}")
    if(line STREQUAL "")
      continue()
    endif()
    string(FIND "${guide}" "\n    ${line}\n" at)
    if(at LESS 0)
      message(FATAL_ERROR "the guide's ${what} lacks the line\n${line}\nof:\n${text}")
    endif()
  endforeach()
endfunction()
