# The modules' parts of the server. A module's folder builds a static
# library with a registration function and names both:
#   zuldar_server_module(<library> <function>)
# The server library links every one and calls each function from a file
# written here once every folder has been read, so no module's objects are
# left out by the linker and the server names none of them.
define_property(GLOBAL PROPERTY ZULDAR_SERVER_MODULE_LIBRARIES BRIEF_DOCS "Server parts of the modules" FULL_DOCS "-")
define_property(GLOBAL PROPERTY ZULDAR_SERVER_MODULE_FUNCTIONS BRIEF_DOCS "Their registration functions" FULL_DOCS "-")

function(zuldar_server_module library function)
  set_property(GLOBAL APPEND PROPERTY ZULDAR_SERVER_MODULE_LIBRARIES ${library})
  set_property(GLOBAL APPEND PROPERTY ZULDAR_SERVER_MODULE_FUNCTIONS ${function})
endfunction()

# Called at the end of the top folder (deferred from server/).
function(zuldar_link_server_modules)
  get_property(_libraries GLOBAL PROPERTY ZULDAR_SERVER_MODULE_LIBRARIES)
  get_property(_functions GLOBAL PROPERTY ZULDAR_SERVER_MODULE_FUNCTIONS)
  set(_declarations "")
  set(_calls "")
  foreach(f ${_functions})
    string(APPEND _declarations "void ${f}();\n")
    string(APPEND _calls "    ${f}();\n")
  endforeach()
  set(_file ${PROJECT_BINARY_DIR}/server/ServerModulesLinked.cpp)
  file(CONFIGURE OUTPUT ${_file} CONTENT
"// Written by CMake: the registration functions of the modules linked into the server.
@_declarations@
void RegisterLinkedServerModules() {
@_calls@}
" @ONLY)
  target_sources(zuldar_server_modules PRIVATE ${_file})
  target_link_libraries(zuldar_server_modules PRIVATE ${_libraries})
endfunction()
