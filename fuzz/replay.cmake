# Replays the seed corpus and every saved finding through both fuzz
# harnesses, built as plain programs: a broken invariant fails the test.
# Included from tests/CMakeLists.txt.
set(fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)
foreach(harness fuzz_loader fuzz_run)
  add_executable(${harness}_replay ${fuzz_dir}/${harness}.cc
                 ${fuzz_dir}/replay_main.cc
                 ${PROJECT_SOURCE_DIR}/src/fake_host.cc
                 ${PROJECT_SOURCE_DIR}/src/fault_host.cc)
  target_link_libraries(${harness}_replay PRIVATE morv_core)
endforeach()

add_test(NAME fuzz_replay
  COMMAND ${CMAKE_COMMAND}
          -DHARNESSES=$<TARGET_FILE:fuzz_loader_replay>,$<TARGET_FILE:fuzz_run_replay>
          -DINPUTS=${fuzz_dir}/corpus,${fuzz_dir}/regressions
          -P ${fuzz_dir}/replay_test.cmake)
