# Benchmarks of the device link.
add_executable(bench_crc bench_crc.cpp)
target_link_libraries(bench_crc PRIVATE lw_link)
set_target_properties(bench_crc PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
