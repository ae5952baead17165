# Fields, datasets, the client dataset with its change log and the data packets.
set(ZULDAR_DATA_HEADERS Field.h Params.h DataSet.h DataSource.h ClientDataSet.h DataPacket.h DBConsts.h)
add_library(zuldar_data STATIC ${ZULDAR_DATA_HEADERS}
  Field.cpp Params.cpp DataSet.cpp DataSource.cpp ClientDataSet.cpp DataPacket.cpp
  XmlPacket.cpp FilterExpression.h FilterExpression.cpp DBConsts.cpp)
target_include_directories(zuldar_data PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/zuldar/data>)
target_link_libraries(zuldar_data PUBLIC zuldar_core Qt5::Core PRIVATE zuldar_warnings)
zuldar_export(zuldar_data data)
install(FILES ${ZULDAR_DATA_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zuldar/data)
