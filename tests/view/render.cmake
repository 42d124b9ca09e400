# The pixel-art rendering: cell canvas, sprites, both scenes, the reward overlay and the
# whole draw pass, on the recording surface and in rendered images.
furrowkin_gtest(render_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/render_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_canvas_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_farm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_fishing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_overlay_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_pass_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_surface_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_region_test.cpp
  LIBS furrowkin_view)
target_include_directories(render_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
