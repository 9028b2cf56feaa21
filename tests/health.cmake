# The health check: its rules over small built batteries (pure), the
# simulator's unhealthy battery through the exchanges, and the service report.
add_qt_test(tst_healthrules SOURCES tst_healthrules.cpp healthfixtures.h LIBS lw_health)
add_qt_test(tst_healthsim SOURCES tst_healthsim.cpp LIBS lw_health lw_session lw_sim)
add_qt_test(tst_healthreport SOURCES tst_healthreport.cpp healthfixtures.h LIBS lw_health_report lw_sim)

# The window's Health page against the unhealthy simulated battery, beside
# linkwise-cli check of the same battery.
add_qt_test(tst_healthpage SOURCES tst_healthpage.cpp fastwindow.h livetestsupport.h LIBS lwgui lw_sim)
target_compile_definitions(tst_healthpage PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>")
add_dependencies(tst_healthpage linkwise-cli)
