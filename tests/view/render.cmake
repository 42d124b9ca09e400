# The pixel-art rendering: cell canvas, sprites, both scenes, the reward overlay and the
# whole draw pass, on the recording surface and in rendered images.
furrowkin_gtest(render_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RenderSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CellCanvasTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FarmSceneTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FishingSceneTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CoinOverlayTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PetPainterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QPainterSurfaceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DamageRedrawTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpaqueRenditionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReplayCacheTest.cpp
  LIBS furrowkin_view)
target_include_directories(render_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
