# A peer that does not behave like a BMU: the exchanges, the window and the
# command line against it.
add_qt_test(tst_hostilepeer SOURCES tst_hostilepeer.cpp LIBS lwgui)
target_compile_definitions(tst_hostilepeer PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>")
add_dependencies(tst_hostilepeer linkwise-cli)
