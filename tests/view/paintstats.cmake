furrowkin_gtest(furrowkin_paintstats_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PaintStatsTest.cpp
  LIBS furrowkin_view nlohmann_json::nlohmann_json)
