# Benchmarks of the history decoders and tables.
add_executable(bench_history bench_history.cpp)
target_link_libraries(bench_history PRIVATE lwgui)
set_target_properties(bench_history PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
