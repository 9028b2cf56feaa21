#pragma once

#include <QByteArray>
#include <QString>

// What a frame on the link is, in the few words the traffic log shows beside
// its bytes. Registers are named by their first address and count, as the
// protocol tables list them:
//
//   request  01 03 00 00 00 66 ..      "read 0x0000 x102"
//   request  01 10 00 10 00 03 06 ..   "write 0x0010 x3"
//   reply    01 03 CC ..               "reply x102"      (byte count / 2)
//   reply    01 10 00 10 00 03 ..      "echo 0x0010 x3"
//   reply    01 83 02 ..               "exception 02"
//
// Anything else (another function, a frame cut short) is "N bytes". The
// frames are taken as they are: the CRC is not checked here.
namespace FrameDescription {

QString ofRequest(const QByteArray &frame);
QString ofReply(const QByteArray &frame);

} // namespace FrameDescription
