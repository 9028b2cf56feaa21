# The health check's rules over a whole collection of the simulated battery.
add_executable(bench_health bench_health.cpp)
target_link_libraries(bench_health PRIVATE lw_health lw_sim)
set_target_properties(bench_health PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
