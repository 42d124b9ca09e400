# One tick of the pet view's animation timer.
furrowkin_bench(petview_bench QT_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/petview_tick_bench.cpp
  LIBS furrowkin_view)
