# Drawing cost of the cells chart and the trend charts.
add_executable(bench_charts bench_charts.cpp)
target_link_libraries(bench_charts PRIVATE lw_chartwidgets)
set_target_properties(bench_charts PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
