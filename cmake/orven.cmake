include(GoogleTest)

# One static library per folder pair: every source of <dir>/library, public
# headers in <dir>/include.  Sources are globbed so that adding a topic file
# needs no edit here.
function(orven_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/library/*.cpp ${dir}/library/*.c)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${dir}/include)
endfunction()

# Every <dir>/tests/*_test.cpp becomes one test program.  The name says what
# the test needs: *_db_test.cpp the throwaway PostgreSQL cluster (label db),
# *_x11_test.cpp the X display (label x11).
function(orven_tests dir)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(exe ${src} NAME_WE)
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${ARGN} orven_test_support GTest::gtest GTest::gmock)
    set(labels unit)
    if(exe MATCHES "_db_test$")
      set(labels db)
    elseif(exe MATCHES "_x11_test$")
      set(labels x11)
    endif()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS "${labels}" TIMEOUT 600)
  endforeach()
endfunction()
