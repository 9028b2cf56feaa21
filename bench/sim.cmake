# Benchmarks of the simulated BMU.
add_executable(bench_sim bench_sim.cpp)
target_link_libraries(bench_sim PRIVATE lw_sim)
set_target_properties(bench_sim PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
