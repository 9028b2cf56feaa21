# linkwise-cli: its pure rules, and the program itself against bmu-sim, its
# own simulated BMU (--demo) and scripted BMUs on loopback.
add_qt_test(tst_clirules SOURCES tst_clirules.cpp LIBS lw_cli)
