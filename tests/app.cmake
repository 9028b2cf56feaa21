# Application shell: the form, the gauge and tab style, connect and dispatch.
add_qt_test(tst_layout SOURCES tst_layout.cpp LIBS lwgui)
# the second text pass is checked on a bare copy of the form
set_target_properties(tst_layout PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/app)
add_qt_test(tst_gauge SOURCES tst_gauge.cpp LIBS lwgui)
add_qt_test(tst_window SOURCES tst_window.cpp livetestsupport.h scriptedbmu.h LIBS lwgui)
# What the window remembers between runs, and demo mode (the simulated battery,
# its update files, the connection and refresh by themselves).
add_qt_test(tst_windowsettings SOURCES tst_windowsettings.cpp livetestsupport.h scriptedbmu.h LIBS lwgui)
add_qt_test(tst_demomode SOURCES tst_demomode.cpp livetestsupport.h updatewindowsupport.h scriptedbmu.h
    LIBS lwgui)
target_compile_definitions(tst_demomode PRIVATE LINKWISE_PLUS_PATH="$<TARGET_FILE:linkwise-plus>")
add_dependencies(tst_demomode linkwise-plus)
