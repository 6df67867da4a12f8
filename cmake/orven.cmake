include(GoogleTest)

# The source groups of a library: <dir>/library itself and each folder in it.
# A group's private headers sit beside its sources; every group of the same
# library may include them by name.
function(orven_library_groups out dir)
  file(GLOB entries LIST_DIRECTORIES true ${dir}/library/*)
  set(groups ${dir}/library)
  foreach(entry ${entries})
    if(IS_DIRECTORY ${entry})
      list(APPEND groups ${entry})
    endif()
  endforeach()
  set(${out} ${groups} PARENT_SCOPE)
endfunction()

# One static library per folder pair: every source of <dir>/library and of its
# source groups, public headers in <dir>/include.  Sources are globbed so that
# adding a topic file needs no edit here.
function(orven_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/library/*.cpp ${dir}/library/*.c ${dir}/library/*/*.cpp
       ${dir}/library/*/*.c)
  add_library(${name} STATIC ${sources})
  orven_library_groups(groups ${dir})
  target_include_directories(${name} PUBLIC ${dir}/include PRIVATE ${groups})
endfunction()

# Every <dir>/tests/*_test.cpp and <dir>/tests/<group>/*_test.cpp becomes one
# test program; tests may include the private headers of their library.  The name says what
# the test needs: *_db_test.cpp the throwaway PostgreSQL cluster (label db),
# *_x11_test.cpp the X display (label x11; *8_x11_test.cpp x11_8bit).
function(orven_tests dir)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*_test.cpp ${dir}/tests/*/*_test.cpp)
  orven_library_groups(groups ${dir})
  foreach(src ${tests})
    get_filename_component(exe ${src} NAME_WE)
    add_executable(${exe} ${src})
    target_include_directories(${exe} PRIVATE ${groups})
    target_link_libraries(${exe} PRIVATE ${ARGN} orven_test_support GTest::gtest GTest::gmock)
    set(labels unit)
    set(locks)
    set(display24 OFF)
    set(display_variable)
    if(exe MATCHES "8_db_x11_test$")
      # the database and the 8-bit display, one at a time as other 8-bit tests.
      # One label naming both (the discovery flattens a list of labels);
      # ctest -L takes a pattern, so -L db and -L x11 both select it.
      set(labels db_x11_8bit)
      set(locks RESOURCE_LOCK orven_colormap8)
      set(display_variable ORVEN_TEST_DISPLAY8)
    elseif(exe MATCHES "_db_x11_test$")
      # the database and the display, in one label as above; alone on a
      # 24-bit display, as the other tests of that display
      set(labels db_x11)
      set(display24 ON)
    elseif(exe MATCHES "_db_test$")
      set(labels db)
    elseif(exe MATCHES "16_x11_test$")
      # the 16-bit TrueColor display (ORVEN_TEST_DISPLAY16)
      set(labels x11_16bit)
      set(display_variable ORVEN_TEST_DISPLAY16)
      # One at a time, as on every display a window test has.
      set(locks RESOURCE_LOCK orven_display16)
    elseif(exe MATCHES "8_x11_test$")
      # the 8-bit PseudoColor display (ORVEN_TEST_DISPLAY8); -L x11 takes it too
      set(labels x11_8bit)
      # One at a time: its colormap's 256 cells are shared, and a test may
      # take every free one.
      set(locks RESOURCE_LOCK orven_colormap8)
      set(display_variable ORVEN_TEST_DISPLAY8)
    elseif(exe MATCHES "_x11_test$")
      set(labels x11)
      # Alone on a display: windows of tests run side by side on one screen
      # cover one another, and clicks and pictures then meet the wrong
      # window.  scripts/test starts several 24-bit displays and ctest gives
      # each test one (scripts/on-test-display sets DISPLAY to it).
      set(display24 ON)
    endif()
    # The journey across the programs: label journey too (one label, as above).
    if(src MATCHES "/tests/journey/")
      set(labels journey_${labels})
    endif()
    if(display24)
      set(locks RESOURCE_GROUPS display24:1)
      set_property(TARGET ${exe} PROPERTY CROSSCOMPILING_EMULATOR
                                          ${PROJECT_SOURCE_DIR}/scripts/on-test-display)
    elseif(display_variable)
      # Its display's window manager is asked to show a window first.
      set_property(TARGET ${exe} PROPERTY CROSSCOMPILING_EMULATOR
                                          ${PROJECT_SOURCE_DIR}/scripts/on-test-display --on
                                          ${display_variable})
    endif()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS "${labels}" TIMEOUT 600 ${locks})
  endforeach()
endfunction()
