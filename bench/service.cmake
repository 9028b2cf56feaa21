# A support bundle of the simulated HV system against the protocol floors of its reads.
add_executable(bench_bundle bench_bundle.cpp)
target_link_libraries(bench_bundle PRIVATE lw_service lw_sim)
set_target_properties(bench_bundle PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
