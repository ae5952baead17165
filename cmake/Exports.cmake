# What each shared library of the build exports. Every one is compiled with
# hidden visibility; what it offers is marked with the macro of a header
# made by GenerateExportHeader, and the "exports" test compares its dynamic
# symbols with the list given here:
#   zuldar_library_exports(<target> SYMBOLS <name>...)
#       libraries the host, the modules and the tests load by name
#       (QLibrary/dlsym): exactly these symbols (linker names, so C++ ones
#       mangled);
#   zuldar_library_exports(<target> HEADERS)
#       libraries linked at build time: their users' links already fail on
#       a lost export, the test only refuses code of other libraries
#       (the standard library's or Qt's inline functions).
# Every shared library must be named here once; a new one without a list
# fails the test.
include(GenerateExportHeader)

# Hidden by default, inline functions too; what static libraries bring in
# stays inside the shared library.
function(zuldar_hidden_visibility target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "SHARED_LIBRARY" OR _type STREQUAL "MODULE_LIBRARY")
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  endif()
endfunction()

function(zuldar_library_exports target)
  cmake_parse_arguments(X "HEADERS" "" "SYMBOLS" ${ARGN})
  if(X_HEADERS)
    set(_expected "HEADERS")
  elseif(X_SYMBOLS)
    list(JOIN X_SYMBOLS "," _expected)
  else()
    message(FATAL_ERROR "zuldar_library_exports(${target}): SYMBOLS <names> or HEADERS")
  endif()
  zuldar_hidden_visibility(${target})
  set_target_properties(${target} PROPERTIES ZULDAR_EXPORTS "${_expected}")
endfunction()

function(_zuldar_shared_libraries dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(_found "")
  foreach(t ${_targets})
    get_target_property(_type ${t} TYPE)
    if(_type STREQUAL "SHARED_LIBRARY" OR _type STREQUAL "MODULE_LIBRARY")
      list(APPEND _found ${t})
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${_subdirs})
    _zuldar_shared_libraries(${d} _more)
    list(APPEND _found ${_more})
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# One line of the table CheckExports.cmake reads:
#   <target>|<file>|<expected>|<visibility>|<inline functions hidden>
function(zuldar_export_table_line target out)
  get_target_property(_expected ${target} ZULDAR_EXPORTS)
  get_target_property(_visibility ${target} CXX_VISIBILITY_PRESET)
  get_target_property(_inlines ${target} VISIBILITY_INLINES_HIDDEN)
  set(${out} "${target}|$<TARGET_FILE:${target}>|${_expected}|${_visibility}|${_inlines}\n" PARENT_SCOPE)
endfunction()

# Once every folder has been read: every shared library of the build but the
# check's own samples (cmake/exportcheck).
function(zuldar_write_export_table)
  _zuldar_shared_libraries(${PROJECT_SOURCE_DIR} _libraries)
  set(_table "")
  foreach(t ${_libraries})
    get_target_property(_sample ${t} ZULDAR_EXPORTS_SAMPLE)
    if(NOT _sample)
      zuldar_export_table_line(${t} _line)
      string(APPEND _table "${_line}")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/exports.txt CONTENT "${_table}")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zuldar_write_export_table)
