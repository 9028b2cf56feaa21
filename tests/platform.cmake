add_qt_test(tst_platformrules SOURCES tst_platformrules.cpp LIBS lw_platform lw_update)
# Reading the files the user names within a bound, and writing outputs
# through a file renamed over the target.
add_qt_test(tst_platformfiles SOURCES tst_platformfiles.cpp LIBS lw_platform)
