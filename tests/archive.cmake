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

# linkwise-cli's archive commands against archives the library wrote, and a
# merge into the test's PostgreSQL server.
add_qt_test(tst_cliarchive SOURCES tst_cliarchive.cpp archivetestlog.h pgtestserver.h
    LIBS lw_archive lw_sheet Qt5::Sql Qt5::Network)
target_compile_definitions(tst_cliarchive PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>")
add_dependencies(tst_cliarchive linkwise-cli)

# The archive fed by the front ends: the session's recorder, the window's
# part, and linkwise-cli recording what it reads (killed, a damaged file,
# --no-archive).
add_qt_test(tst_archivefeed SOURCES tst_archivefeed.cpp sessiontestsupport.h
    LIBS lwgui lw_service lw_sim lw_archive Qt5::Sql)
target_compile_definitions(tst_archivefeed PRIVATE LINKWISE_CLI_PATH="$<TARGET_FILE:linkwise-cli>")
add_dependencies(tst_archivefeed linkwise-cli)

# The window's Archive page against an archive the library wrote.
add_qt_test(tst_archivepage SOURCES tst_archivepage.cpp LIBS lwgui lw_archive lw_sheet)
