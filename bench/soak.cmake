# Soak of the exchanges against every fault switch of the simulator (minutes;
# run it by hand: build/bench/soak --seconds N).
add_executable(soak soak.cpp)
target_link_libraries(soak PRIVATE lw_session lw_history lw_live lw_sim Qt5::Network)
set_target_properties(soak PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
