# The pet view: timer policy, label refresh, render key, scene switch, mouse, preview.
furrowkin_gtest(petview_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FarmerViewTimerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FarmerViewExportTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FarmerViewAllocationTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FarmerViewDamageTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RenderSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/AllocationCount.cpp
  LIBS furrowkin_view furrowkin_diagnostics furrowkin_test_qapp Qt6::Test)
target_include_directories(petview_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
