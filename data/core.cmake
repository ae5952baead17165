# Fields, datasets, the client dataset with its change log and the data packets.
add_library(zuldar_data STATIC
  Field.cpp Params.cpp DataSet.cpp DataSource.cpp ClientDataSet.cpp DataPacket.cpp
  XmlPacket.cpp RowStore.cpp FilterExpression_p.h FilterExpression.cpp DBConsts.cpp)
target_sources(zuldar_data PUBLIC FILE_SET HEADERS BASE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}
  FILES Field.h Params.h DataSet.h DataSource.h ClientDataSet.h DataPacket.h DBConsts.h RowStore.h)
target_include_directories(zuldar_data PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/zuldar/data>)
target_link_libraries(zuldar_data PUBLIC zuldar_core Qt5::Core PRIVATE zuldar_warnings)
zuldar_export(zuldar_data data HEADERS_DIR data)
