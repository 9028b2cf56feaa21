# Benchmarks of the device link.
add_executable(bench_crc bench_crc.cpp)
target_link_libraries(bench_crc PRIVATE lw_link)
set_target_properties(bench_crc PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(bench_cutter bench_cutter.cpp)
target_link_libraries(bench_cutter PRIVATE lw_link)
set_target_properties(bench_cutter PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
