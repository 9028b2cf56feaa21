# The battery archive: its pure rules, and the archive against a real SQLite
# file and a real PostgreSQL 15 server that the test starts on loopback.
add_qt_test(tst_archiverules SOURCES tst_archiverules.cpp LIBS lw_archive_core)

add_executable(archive-writer archivewriter.cpp archivetestlog.h)
target_link_libraries(archive-writer PRIVATE lw_archive)
set_target_properties(archive-writer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

add_qt_test(tst_archive SOURCES tst_archive.cpp archivetestlog.h pgtestserver.h testshard.h LIBS lw_archive Qt5::Sql Qt5::Network
    SHARDS 3)
target_compile_definitions(tst_archive PRIVATE ARCHIVE_WRITER_PATH="$<TARGET_FILE:archive-writer>")
add_dependencies(tst_archive archive-writer)
