# Benchmarks of the archive on SQLite: storing, filtering, the window's
# Archive page opening a log, and what recording adds to a history reading.
add_executable(bench_archive bench_archive.cpp)
target_link_libraries(bench_archive PRIVATE lwgui lw_archive lw_history_exchanges)
set_target_properties(bench_archive PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
