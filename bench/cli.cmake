# Benchmark of linkwise-cli against bmu-sim: "info" and "bms 1" from process start to JSON printed.
add_executable(bench_cli bench_cli.cpp)
target_link_libraries(bench_cli PRIVATE Qt5::Core)
target_compile_definitions(bench_cli PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>"
    BMU_SIM_PATH="$<TARGET_FILE:bmu-sim>")
add_dependencies(bench_cli linkwise-cli bmu-sim)
set_target_properties(bench_cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
