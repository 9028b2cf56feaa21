# Benchmarks of the application shell.
add_executable(bench_startup bench_startup.cpp)
target_link_libraries(bench_startup PRIVATE lwgui)
# the form is also built on its own, to see what the window adds to it
set_target_properties(bench_startup PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/app)
# History page latency through the exchange and through the window.
add_executable(bench_session bench_session.cpp)
target_link_libraries(bench_session PRIVATE lwgui)
set_target_properties(bench_session PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
