# Rules of the test programs themselves.
add_qt_test(tst_testshard SOURCES tst_testshard.cpp testshard.h LIBS Qt5::Core)
