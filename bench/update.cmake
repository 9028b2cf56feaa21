# Benchmarks of the update path.
add_executable(bench_update bench_update.cpp ${CMAKE_SOURCE_DIR}/tests/ftptestserver.h)
target_link_libraries(bench_update PRIVATE lw_download)
target_compile_definitions(bench_update PRIVATE FTP_SERVER_SCRIPT="${CMAKE_SOURCE_DIR}/tests/ftpserver.py")
set_target_properties(bench_update PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(bench_transfer bench_transfer.cpp)
target_link_libraries(bench_transfer PRIVATE lw_update_exchanges lw_sim)
set_target_properties(bench_transfer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
