# Tests of the device link: CRC, hex command text, frame cutting, the exchange engine.
add_qt_test(tst_crc SOURCES tst_crc.cpp LIBS lw_link)
add_qt_test(tst_endpoint SOURCES tst_endpoint.cpp LIBS lw_link)
add_qt_test(tst_modbus SOURCES tst_modbus.cpp LIBS lw_link)
add_qt_test(tst_framecutter SOURCES tst_framecutter.cpp linkreplies.h LIBS lw_link)
add_qt_test(tst_bmulink SOURCES tst_bmulink.cpp linkreplies.h LIBS lw_transport)
# The exchanges without a window, against scripted and simulated BMUs.
add_qt_test(tst_exchanges SOURCES tst_exchanges.cpp scriptedbmu.h LIBS lw_session lw_sim)
# Every exchange at every step refused by the simulated BMU with an exception reply.
add_qt_test(tst_refusals SOURCES tst_refusals.cpp LIBS lw_session lw_sim)
