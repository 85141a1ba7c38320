# The capture reader's sources, for the tool's library and for the fuzz target (which builds
# without the rest of the tool).
set(G729_CAPTURE_READER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/packet_layers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipv4_reassembly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtp_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payload_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtp_streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_statistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_placement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_scan.cpp)
