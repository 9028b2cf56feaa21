# The MQTT bridge: its pure rules, and linkwise-cli mqtt against Debian's
# mosquitto broker and the simulated BMU on loopback.
add_qt_test(tst_mqttrules SOURCES tst_mqttrules.cpp LIBS lw_mqtt_rules lw_live)
if(LW_HAVE_MOSQUITTO)
    add_qt_test(tst_mqttbridge SOURCES tst_mqttbridge.cpp mqtttestsupport.h testshard.h
        LIBS lw_sim lw_link PkgConfig::MOSQUITTO Qt5::Network SHARDS 3)
    target_compile_definitions(tst_mqttbridge PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>")
    add_dependencies(tst_mqttbridge linkwise-cli)
endif()
