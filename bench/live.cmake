# Benchmarks of the live data exchanges against the simulated BMU.
add_executable(bench_live bench_live.cpp)
target_link_libraries(bench_live PRIVATE lwgui Qt5::Test)
set_target_properties(bench_live PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
