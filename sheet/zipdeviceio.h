#pragma once

#include <ioapi.h>

// minizip's file functions over a QIODevice that is open already, for
// reading an archive and for writing one; the "file name" minizip passes
// around is the device itself. A path never reaches minizip: Qt opens the
// file, so a Windows path is opened as a wide path.
zlib_filefunc64_def zipDeviceFunctions();
