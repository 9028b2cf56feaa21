add_qt_test(tst_tableexport SOURCES tst_tableexport.cpp LIBS lwgui lw_sheet)
# The reader test zips its hand-written workbooks with minizip itself.
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
add_qt_test(tst_workbookreader SOURCES tst_workbookreader.cpp LIBS lw_sheet PkgConfig::MINIZIP)
