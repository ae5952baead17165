# Build settings the code reads from one configured header, BuildSettings.h
# (target zuldar_build_settings): the server identities, the version, the
# build's time stamp and where installed programs find the modules.
# Server identities: deployment constants, set per installation.
set(ZULDAR_DCOM_SERVER_GUID "{88EA6E08-A172-4F50-ABB3-B6D5CA746226}" CACHE STRING
  "Class identity of the DCOM application server, in braces")
set(ZULDAR_DCOM_SERVER_PROGID "ZNmRanho.ZNmRanhoDmr" CACHE STRING "ProgID of the DCOM application server")
set(ZULDAR_BRIDGE_SERVER_GUID "{7B26D18C-7997-4934-8A98-2918F93AFC9F}" CACHE STRING
  "Class identity of the local bridge server, in braces")
set(ZULDAR_BRIDGE_SERVER_PROGID "ZNmRanhoBD.ZNmRanho" CACHE STRING "ProgID of the local bridge server")
set(ZULDAR_BRIDGE_PUBLIC_TOKEN "6ddbca73b579b6a5" CACHE STRING
  "Public key token of the bridge server's assembly (16 lowercase hexadecimal digits)")
# CMake regular expressions have no counted repeats.
string(REPEAT "[0-9A-Fa-f]" 4 _h4)
string(REPEAT "[0-9A-Fa-f]" 12 _h12)
set(_guid "^{${_h4}${_h4}-${_h4}-${_h4}-${_h4}-${_h12}}$")
foreach(_var ZULDAR_DCOM_SERVER_GUID ZULDAR_BRIDGE_SERVER_GUID)
  if(NOT ${_var} MATCHES "${_guid}")
    message(FATAL_ERROR "${_var} must be a GUID in braces: ${${_var}}")
  endif()
endforeach()
string(REPEAT "[0-9a-f]" 16 _token)
if(NOT ZULDAR_BRIDGE_PUBLIC_TOKEN MATCHES "^${_token}$")
  message(FATAL_ERROR "ZULDAR_BRIDGE_PUBLIC_TOKEN must be 16 lowercase hexadecimal digits")
endif()
foreach(_var ZULDAR_DCOM_SERVER_PROGID ZULDAR_BRIDGE_SERVER_PROGID)
  if(NOT ${_var} MATCHES "^[A-Za-z0-9_.]+$")
    message(FATAL_ERROR "${_var} must be a ProgID (letters, digits, '.' and '_')")
  endif()
endforeach()

# The build date is the sources' date, not the clock's: SOURCE_DATE_EPOCH
# when the packager sets it, else the last commit's, else this file's. A
# re-configure of unchanged sources writes the same header and rebuilds nothing.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE _epoch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
if(NOT _epoch MATCHES "^[0-9]+$")
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CMakeLists.txt _epoch "%s" UTC)
endif()
set(_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${_epoch}")
string(TIMESTAMP ZULDAR_BUILD_STAMP "%Y-%m-%dT%H:%M:%SZ" UTC)
string(TIMESTAMP ZULDAR_BUILD_DATE "%d/%m/%Y" UTC)
string(TIMESTAMP ZULDAR_MAN_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP ZULDAR_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_saved_epoch}")
# Where an installed program finds the installed modules, relative to itself.
file(RELATIVE_PATH ZULDAR_INSTALLED_MODULES ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/zuldar/modules)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in ${PROJECT_BINARY_DIR}/settings/BuildSettings.h @ONLY)
add_library(zuldar_build_settings INTERFACE)
target_include_directories(zuldar_build_settings INTERFACE $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/settings>)
