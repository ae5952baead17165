# A module library (<name>.odzl) the host loads: the entry points of
# module/REvUveri.cpp over the objects of the module's own folder. One of
# SOURCES registers the screen's factory (ZULDAR_MODULE_FACTORY); being
# built into the library itself, the linker keeps it.
#   zuldar_module_library(<name> SOURCES <files> LIBS <libraries>
#                         [OUTPUT_DIRECTORY <folder>] [NO_INSTALL])
set(ZULDAR_MODULES_DIR ${PROJECT_BINARY_DIR}/modules CACHE INTERNAL "Build folder of modules and suite libraries")
function(zuldar_module_library name)
  cmake_parse_arguments(M "NO_INSTALL" "OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  if(NOT M_OUTPUT_DIRECTORY)
    set(M_OUTPUT_DIRECTORY ${ZULDAR_MODULES_DIR})
  endif()
  add_library(${name} SHARED ${PROJECT_SOURCE_DIR}/module/REvUveri.cpp ${M_SOURCES})
  target_link_libraries(${name} PRIVATE ${M_LIBS} zuldar_module_core zuldar_warnings)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name} PREFIX "" SUFFIX ".odzl"
    LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIRECTORY} INSTALL_RPATH "$ORIGIN/..")
  if(NOT M_NO_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zuldar/modules COMPONENT cliente)
  endif()
endfunction()
