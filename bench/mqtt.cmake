# The MQTT bridge against Debian's mosquitto and the simulator on loopback:
# the time from a refresh's reply to its state on the broker (bench_mqtt), and
# an hour under every fault switch of the simulator (soak_mqtt: memory, and
# every interval published or its gap explained; run it by hand).
if(LW_HAVE_MOSQUITTO)
    foreach(program bench_mqtt soak_mqtt)
        add_executable(${program} ${program}.cpp)
        target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
        target_link_libraries(${program} PRIVATE lw_sim PkgConfig::MOSQUITTO Qt5::Network Qt5::Test)
        target_compile_definitions(${program} PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>")
        add_dependencies(${program} linkwise-cli)
        set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    endforeach()
endif()
