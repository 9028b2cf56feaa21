# Tests of the simulated BMU: device model, TCP front with its fault switches, bmu-sim.
add_qt_test(tst_sim SOURCES tst_sim.cpp LIBS lw_sim Qt5::Network)
target_compile_definitions(tst_sim PRIVATE BMU_SIM_PATH="$<TARGET_FILE:bmu-sim>")
add_dependencies(tst_sim bmu-sim)
# The update files made for a simulated battery, against the Update page's checks
# after a refresh of that battery.
add_qt_test(tst_simupdatefiles SOURCES tst_simupdatefiles.cpp sessiontestsupport.h LIBS lw_session lw_sim)
