# One whole draw pass of the pet, into a 260 x 250 transparent image and onto the
# recording surface.
furrowkin_bench(render_bench QT_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp
  LIBS furrowkin_view)

# Writes the pet at fixed moments as enlarged PNG files, for looking at the art.
add_executable(render_snapshot ${CMAKE_CURRENT_LIST_DIR}/render_snapshot.cpp)
target_link_libraries(render_snapshot PRIVATE furrowkin_view project_warnings)
