# A module library (<name>.odzl) the host loads: the entry points of
# module/REvUveri.cpp (target zuldar_module_entry) over the objects of the
# module's own folder. One of SOURCES registers the screen's factory
# (ZULDAR_MODULE_FACTORY); being built into the library itself, the linker
# keeps it.
#   zuldar_module_library(<name> SOURCES <files> LIBS <libraries>
#                         [OUTPUT_DIRECTORY <folder>] [NO_INSTALL])
set(ZULDAR_MODULES_DIR ${PROJECT_BINARY_DIR}/modules CACHE INTERNAL "Build folder of modules and suite libraries")
# What a module library exports: the functions of module/REvUveri.h, nothing else.
set(ZULDAR_MODULE_ENTRY_POINTS ZOpLoadDll ZOpLoadDllW ZOpUnLoadDll CambiarTamano CambiarTamanoW CambiarAltura
  getServerGuidNet getServerNameNet getServerPublicT getServerGuidNetW getServerNameNetW getServerPublicTW
  PFormCreate ZOpAllocString ZOpFreeString ZOpStringLength ZOpUltimoError)
function(zuldar_module_library name)
  cmake_parse_arguments(M "NO_INSTALL" "OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  if(NOT M_OUTPUT_DIRECTORY)
    set(M_OUTPUT_DIRECTORY ${ZULDAR_MODULES_DIR})
  endif()
  add_library(${name} SHARED ${M_SOURCES})
  target_link_libraries(${name} PRIVATE zuldar_module_entry ${M_LIBS} zuldar_module_core zuldar_warnings)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name} PREFIX "" SUFFIX ".odzl"
    LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIRECTORY} INSTALL_RPATH "$ORIGIN/..")
  zuldar_library_exports(${name} SYMBOLS ${ZULDAR_MODULE_ENTRY_POINTS})
  # Qt keeps pointers into a closed module's constant data (the application
  # title its screen set, its texts): the host unloads the module, its code
  # stays mapped until the process ends.
  target_link_options(${name} PRIVATE -Wl,-z,nodelete)
  if(NOT M_NO_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zuldar/modules COMPONENT cliente)
  endif()
endfunction()
