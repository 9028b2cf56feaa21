# linkwise-cli: its pure rules, and the program itself against bmu-sim, its
# own simulated BMU (--demo) and scripted BMUs on loopback.
add_qt_test(tst_clirules SOURCES tst_clirules.cpp LIBS lw_cli)
add_qt_test(tst_cli SOURCES tst_cli.cpp scriptedbmu.h LIBS lw_cli lw_sim lw_history Qt5::Network)
target_compile_definitions(tst_cli PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>"
    BMU_SIM_PATH="$<TARGET_FILE:bmu-sim>")
add_dependencies(tst_cli linkwise-cli bmu-sim)
