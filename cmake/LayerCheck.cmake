# Checks the layer rule on the sources: every folder's #include "..." lines
# name only its own headers and those of the folders the table lets it use,
# directly or through them.
#
#   cmake -DSOURCE_DIR=<tree> -DTABLE=<table> -P LayerCheck.cmake
#
# Table lines are "folder: folders it uses directly"; # starts a comment. The
# folders a folder may include are those it names and, through them, every
# folder below. A folder of sources without a row, a row naming an unknown
# folder and a cycle are errors: the table stays a list of layers.
#
# Tests (folders named tests and below) sit on top of everything and are not
# checked; nor are the top-level folders cmake/ (programs built against the
# installed package) and build folders. Includes of headers that are not in
# the tree (Qt, system, generated) are left alone.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT TABLE)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -DTABLE=<table> -P LayerCheck.cmake")
endif()
get_filename_component(SOURCE_DIR ${SOURCE_DIR} ABSOLUTE)

# CMake wraps an error's text; the faults go out as they are, one a line.
function(_fail text)
  message(NOTICE "${text}")
  message(FATAL_ERROR "the includes do not keep the layers of ${TABLE}")
endfunction()

# The table.
set(_folders)
file(STRINGS ${TABLE} _lines)
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "#.*" "" _line "${_line}")
  string(STRIP "${_line}" _line)
  if(_line STREQUAL "")
    continue()
  endif()
  if(NOT _line MATCHES "^([^: \t]+)[ \t]*:(.*)$")
    _fail("${TABLE}: line without \"folder:\": ${_line}")
  endif()
  set(_f ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" _uses)
  separate_arguments(_uses UNIX_COMMAND "${_uses}")
  if(_f IN_LIST _folders)
    _fail("${TABLE}: two rows for ${_f}")
  endif()
  list(APPEND _folders ${_f})
  set("_uses_${_f}" ${_uses})
endforeach()
foreach(_f IN LISTS _folders)
  foreach(_u IN LISTS _uses_${_f})
    if(NOT _u IN_LIST _folders)
      _fail("${TABLE}: ${_f} uses ${_u}, which has no row")
    endif()
  endforeach()
endforeach()

# What each folder may include: the closure of its row. Reaching the folder
# itself again is a cycle.
foreach(_f IN LISTS _folders)
  set(_reach)
  set(_todo ${_uses_${_f}})
  while(_todo)
    list(POP_FRONT _todo _u)
    if(_u STREQUAL _f)
      list(JOIN _reach ", " _through)
      _fail("${TABLE}: cycle: ${_f} reaches itself again (through ${_through})")
    endif()
    if(NOT _u IN_LIST _reach)
      list(APPEND _reach ${_u})
      list(APPEND _todo ${_uses_${_u}})
    endif()
  endwhile()
  set("_may_${_f}" ${_reach})
endforeach()

# The sources, by folder.
file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES false
  ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(_sources)
set(_headers)
foreach(_rel IN LISTS _files)
  string(REGEX MATCH "^[^/]+" _top "${_rel}")
  if(_rel MATCHES "(^|/)tests/" OR _top STREQUAL "cmake" OR _top MATCHES "^\\."
     OR EXISTS ${SOURCE_DIR}/${_top}/CMakeCache.txt OR NOT _rel MATCHES "/")
    continue()
  endif()
  get_filename_component(_dir "${_rel}" DIRECTORY)
  if(NOT _dir IN_LIST _folders)
    _fail("${TABLE}: the folder ${_dir} has no row (${_rel}); place it among the layers")
  endif()
  list(APPEND _sources ${_rel})
  if(_rel MATCHES "\\.h$")
    get_filename_component(_name "${_rel}" NAME)
    list(APPEND "_where_${_name}" ${_dir})
    list(APPEND _headers ${_rel})
  endif()
endforeach()

# Each quoted include, against the table.
set(_faults)
set(_checked 0)
foreach(_rel IN LISTS _sources)
  get_filename_component(_dir "${_rel}" DIRECTORY)
  file(STRINGS ${SOURCE_DIR}/${_rel} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(_inc IN LISTS _includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _inc "${_inc}")
    get_filename_component(_name "${_inc}" NAME)
    set(_in ${_where_${_name}})
    if(NOT _in OR _dir IN_LIST _in)
      continue()
    endif()
    list(LENGTH _in _n)
    if(_n GREATER 1)
      # Several folders hold a header of that name: the include's own path
      # says which.
      set(_in)
      foreach(_h IN LISTS _headers)
        if(_h MATCHES "(^|/)${_inc}$")
          get_filename_component(_hd "${_h}" DIRECTORY)
          list(APPEND _in ${_hd})
        endif()
      endforeach()
      list(LENGTH _in _n)
      if(NOT _n EQUAL 1)
        list(JOIN _where_${_name} ", " _several)
        list(APPEND _faults "${_rel}: \"${_inc}\" is a header of several folders (${_several}), name it by its path")
        continue()
      endif()
    endif()
    math(EXPR _checked "${_checked} + 1")
    if(NOT _in IN_LIST _may_${_dir})
      list(APPEND _faults "${_rel}: \"${_inc}\" is in ${_in}, which ${_dir} may not use")
    endif()
  endforeach()
endforeach()

list(LENGTH _folders _nf)
if(_faults)
  list(JOIN _faults "\n  " _text)
  _fail("Includes against the layers of ${TABLE}:\n  ${_text}")
endif()
message(STATUS "${_nf} folders, ${_checked} includes across folders, all downwards")
