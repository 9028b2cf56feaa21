# The health check: its rules over small built batteries (pure), the
# simulator's unhealthy battery through the exchanges, and the service report.
add_qt_test(tst_healthrules SOURCES tst_healthrules.cpp healthfixtures.h LIBS lw_health)
add_qt_test(tst_healthsim SOURCES tst_healthsim.cpp LIBS lw_health lw_session lw_sim)
add_qt_test(tst_healthreport SOURCES tst_healthreport.cpp healthfixtures.h LIBS lw_health_report lw_sim)
