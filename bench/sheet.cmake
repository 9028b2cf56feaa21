# Benchmarks of the table export.
add_executable(bench_sheet bench_sheet.cpp)
target_link_libraries(bench_sheet PRIVATE lw_sheet)
set_target_properties(bench_sheet PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# Benchmarks of the workbook reader.
add_executable(bench_workbook bench_workbook.cpp)
target_link_libraries(bench_workbook PRIVATE lw_sheet)
set_target_properties(bench_workbook PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
