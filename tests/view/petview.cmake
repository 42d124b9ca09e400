# The pet view: timer policy, label refresh, render key, scene switch, mouse, preview.
furrowkin_gtest(petview_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FarmerViewTimerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FarmerViewExportTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FarmerViewAllocationTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FarmerViewDamageTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FarmerViewQueueTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RenderSupport.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/AllocationCount.cpp
  LIBS furrowkin_view furrowkin_diagnostics furrowkin_test_qapp Qt6::Test)
target_include_directories(petview_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The pet's cells at fractional device pixel ratios (and a whole one), one run per ratio.
foreach(scale 1.25 1.5 1.75 2)
  string(REPLACE "." "_" tag ${scale})
  set(name crisp_scale_tests_${tag})
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/CrispScaleTest.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(${name} PRIVATE furrowkin_view furrowkin_test_qapp GTest::gtest
    GTest::gtest_main project_warnings)
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR /usr/bin/env ${FURROWKIN_TEST_ENV}
    QT_SCALE_FACTOR=${scale})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_SUFFIX .scale${tag})
endforeach()
