# The Translation and Tool pages of the window.
add_qt_test(tst_translationwindow SOURCES tst_translationwindow.cpp pagewindowsupport.h LIBS lwgui)
add_qt_test(tst_thresholdtoolwindow SOURCES tst_thresholdtoolwindow.cpp pagewindowsupport.h LIBS lwgui lw_update)
