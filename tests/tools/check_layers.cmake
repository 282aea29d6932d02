# The layering of the sources, checked as a test (cmake -DROOT=<source tree>
# -P check_layers.cmake). The folders form one line, each including only
# itself and the folders before it:
#   common < numeric < estimate/ctl < estimate/data < estimate/lik < estimate/run
# The programs kezprep (prep/) and the post-estimation programs (post/)
# include only common/, numeric/ and themselves; nothing includes them.
# Above them all stand the tests (tests/) and the timing drivers (bench/),
# which may include every folder of the sources but not each other; what
# both use (the blocks they pass, and the like) lives in testkit/, which
# includes only common/, numeric/ and itself.
# The numerical library writes no message and ends no run: its kernels
# return a status that their callers turn into messages, so numeric/ may
# neither include the channel, message and fatal-stop headers nor call
# their routines. Every fault is listed with its file; the test fails on any.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "check_layers: ROOT (the source tree) is not given")
endif()

# Includes that are known to go the wrong way and are being removed; each
# entry is "file -> included header". The timing of the evaluation pass
# still reads its data sets through the likelihood tests' harness.
set(known_exceptions "bench/lik_pass.cpp -> tests/estimate/likharness.h")

# Messages or stops that the numerical library still makes itself; each
# entry is "file: calls routine" or "file -> header". None is left: the
# kernels return a status that their callers turn into the message.
set(numeric_exceptions)

set(layer_names common numeric estimate/ctl estimate/data estimate/lik estimate/run)

# The rank of a ranked folder (0 .. 5), "prep" or "post", or "" for a path
# outside the layered folders.
function(layer_of path out)
  set(r "")
  set(i 0)
  foreach(name IN LISTS layer_names)
    if(path MATCHES "^${name}/")
      set(r ${i})
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  if(r STREQUAL "")
    if(path MATCHES "^prep/")
      set(r prep)
    elseif(path MATCHES "^post/")
      set(r post)
    endif()
  endif()
  set(${out} "${r}" PARENT_SCOPE)
endfunction()

set(faults "")

# An include against the layering: a fault, unless it is a known exception.
macro(wrongway edge why)
  if("${edge}" IN_LIST known_exceptions)
    list(APPEND used_exceptions "${edge}")
  else()
    list(APPEND faults "${edge}: ${why}")
  endif()
endmacro()
file(GLOB_RECURSE sources RELATIVE "${ROOT}"
     "${ROOT}/common/*.h" "${ROOT}/common/*.cpp" "${ROOT}/numeric/*.h" "${ROOT}/numeric/*.cpp"
     "${ROOT}/estimate/*.h" "${ROOT}/estimate/*.cpp" "${ROOT}/prep/*.h" "${ROOT}/prep/*.cpp"
     "${ROOT}/post/*.h" "${ROOT}/post/*.cpp")
list(LENGTH sources nsources)
if(nsources LESS 50)
  message(FATAL_ERROR "check_layers: only ${nsources} sources found under ${ROOT}")
endif()

foreach(src IN LISTS sources)
  layer_of("${src}" own)
  if(own STREQUAL "")
    list(APPEND faults "${src}: outside the layered folders")
    continue()
  endif()
  file(STRINGS "${ROOT}/${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" inc "${line}")
    layer_of("${inc}" target)
    if(target STREQUAL "")
      # A header named without its folder is the file's own folder's.
      if(inc MATCHES "/")
        list(APPEND faults "${src} -> ${inc}: outside the layered folders")
      endif()
      continue()
    endif()
    set(bad FALSE)
    if(own STREQUAL "prep" OR own STREQUAL "post")
      if(NOT (target STREQUAL own OR target STREQUAL "0" OR target STREQUAL "1"))
        set(bad TRUE)
      endif()
    elseif(target STREQUAL "prep" OR target STREQUAL "post")
      set(bad TRUE)
    elseif(target GREATER own)
      set(bad TRUE)
    endif()
    if(bad)
      wrongway("${src} -> ${inc}" "includes a higher layer")
    endif()
  endforeach()
endforeach()

# The tests, the timing drivers and their kit. An include is looked for
# beside the file first, then from the top of the tree.
function(folder_of path out)
  set(r "")
  foreach(name testkit tests bench)
    if(path MATCHES "^${name}/")
      set(r ${name})
    endif()
  endforeach()
  set(${out} "${r}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE upper RELATIVE "${ROOT}"
     "${ROOT}/testkit/*.h" "${ROOT}/testkit/*.cpp" "${ROOT}/tests/*.h" "${ROOT}/tests/*.cpp"
     "${ROOT}/bench/*.h" "${ROOT}/bench/*.cpp")
list(LENGTH upper nupper)
foreach(src IN LISTS upper)
  folder_of("${src}" own)
  get_filename_component(dir "${ROOT}/${src}" DIRECTORY)
  file(STRINGS "${ROOT}/${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" inc "${line}")
    if(EXISTS "${dir}/${inc}")
      get_filename_component(abs "${dir}/${inc}" ABSOLUTE)
      file(RELATIVE_PATH inc "${ROOT}" "${abs}")
    endif()
    folder_of("${inc}" target)
    layer_of("${inc}" layer)
    set(bad FALSE)
    if(own STREQUAL "testkit")
      if(NOT (target STREQUAL "testkit" OR layer STREQUAL "0" OR layer STREQUAL "1"))
        set(bad TRUE)
      endif()
    elseif(NOT target STREQUAL "" AND NOT target STREQUAL "testkit" AND NOT target STREQUAL own)
      set(bad TRUE)
    endif()
    if(bad)
      wrongway("${src} -> ${inc}" "includes what ${own}/ may not")
    endif()
  endforeach()
endforeach()

# A known exception that no longer occurs is taken off the list.
foreach(edge IN LISTS known_exceptions)
  if(NOT edge IN_LIST used_exceptions)
    list(APPEND faults "${edge}: listed as a known exception but gone (take it off the list)")
  endif()
endforeach()

# The numerical library: no message writer, no channel, no stop.
set(numeric_banned_headers common/channels.h common/msgwriter.h common/numwriter.h
                           common/runend.h common/fatal.h)
set(numeric_banned_calls
    writeline writetext writereal writeint put msgroute msg1int msg2int msgint msgreal wraptext
    sentence errstop bugstop wsfull endrun exit abort quick_exit terminate printf fprintf puts)
list(JOIN numeric_banned_calls "|" calls)
file(GLOB_RECURSE numeric_sources RELATIVE "${ROOT}" "${ROOT}/numeric/*.h" "${ROOT}/numeric/*.cpp")
foreach(src IN LISTS numeric_sources)
  file(READ "${ROOT}/${src}" text)
  # Comments may name the routines they leave to the callers.
  string(REGEX REPLACE "//[^\n]*" "" code "${text}")
  foreach(h IN LISTS numeric_banned_headers)
    string(FIND "${code}" "#include \"${h}\"" at)
    if(NOT at EQUAL -1)
      set(edge "${src} -> ${h}")
      list(APPEND used_numeric "${edge}")
      if(NOT edge IN_LIST numeric_exceptions)
        list(APPEND faults "${edge}: the numerical library writes no message and ends no run")
      endif()
    endif()
  endforeach()
  string(REGEX MATCHALL "(^|[^A-Za-z0-9_:.>])(${calls})[ \t]*\\(" hits "${code}")
  string(REGEX MATCHALL "std::(cout|cerr|clog)" streams "${code}")
  list(APPEND hits ${streams})
  foreach(hit IN LISTS hits)
    string(REGEX MATCH "[A-Za-z_:]+" hit "${hit}")
    set(edge "${src}: calls ${hit}")
    list(APPEND used_numeric "${edge}")
    if(NOT edge IN_LIST numeric_exceptions)
      list(APPEND faults "${edge} (the numerical library writes no message and ends no run)")
    endif()
  endforeach()
endforeach()
foreach(edge IN LISTS numeric_exceptions)
  if(NOT edge IN_LIST used_numeric)
    list(APPEND faults "${edge}: listed as a known exception but gone (take it off the list)")
  endif()
endforeach()

if(faults)
  list(REMOVE_DUPLICATES faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "layering faults:\n  ${text}")
endif()
message(STATUS "layers: ${nsources} sources and ${nupper} files of the tests, the timing drivers and their kit, no include against the layering")
