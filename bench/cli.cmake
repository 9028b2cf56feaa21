# Benchmark of linkwise-cli against bmu-sim: "info" and "bms 1" from process start to JSON printed.
add_executable(bench_cli bench_cli.cpp)
target_link_libraries(bench_cli PRIVATE Qt5::Core)
target_compile_definitions(bench_cli PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>"
    BMU_SIM_PATH="$<TARGET_FILE:bmu-sim>")
add_dependencies(bench_cli linkwise-cli bmu-sim)
set_target_properties(bench_cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# linkwise-cli check of the simulated HV system against the protocol floors of its reads.
add_executable(bench_check bench_check.cpp)
target_link_libraries(bench_check PRIVATE Qt5::Core)
target_compile_definitions(bench_check PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>"
    BMU_SIM_PATH="$<TARGET_FILE:bmu-sim>")
add_dependencies(bench_check linkwise-cli bmu-sim)
set_target_properties(bench_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
