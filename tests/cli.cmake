# linkwise-cli: its pure rules, and the program itself against bmu-sim, its
# own simulated BMU (--demo) and scripted BMUs on loopback.
add_qt_test(tst_clirules SOURCES tst_clirules.cpp LIBS lw_cli)
add_qt_test(tst_cli SOURCES tst_cli.cpp scriptedbmu.h scriptedsim.h testshard.h LIBS lw_cli lw_sim lw_history Qt5::Network
    SHARDS 3)
target_compile_definitions(tst_cli PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>"
    BMU_SIM_PATH="$<TARGET_FILE:bmu-sim>")
add_dependencies(tst_cli linkwise-cli bmu-sim)

# The file and server commands (crc, encrypt-table, translate, download) held
# against the window's Tool and Translation pages and the library's download
# from a loopback FTP server; the keyring's password in a run of its own,
# beside a private Secret Service.
add_qt_test(tst_clifiles SOURCES tst_clifiles.cpp ftptestserver.h pagewindowsupport.h keyringtestsupport.h
    LIBS lwgui lw_cli lw_download)
target_compile_definitions(tst_clifiles PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>"
    FTP_SERVER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/ftpserver.py")
add_dependencies(tst_clifiles linkwise-cli)
add_test(NAME tst_clifiles_keyring COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/keyring-session.sh
    $<TARGET_FILE:tst_clifiles> downloadPasswordFromKeyring)
set_tests_properties(tst_clifiles_keyring PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LW_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;LC_ALL=C.UTF-8"
    TIMEOUT 240)
lw_ftp_leak_suppressions(tst_clifiles)

# linkwise-cli check: the health check of each simulated battery, its rules
# file (option and setting), the service report and the bundle's health.json.
add_qt_test(tst_clicheck SOURCES tst_clicheck.cpp LIBS lw_health lw_sheet lw_sim)
target_compile_definitions(tst_clicheck PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>")
add_dependencies(tst_clicheck linkwise-cli)
