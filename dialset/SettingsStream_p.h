#pragma once

#include <QByteArray>

namespace protobuf {
namespace http {
namespace settings {
class SettingsV1;
}
}
}

// The settings stream (a SettingsV1Message) in which a REST watch's settings document goes to
// the web service's settings sync.
namespace SettingsStream {

// A re-sync packet naming the settings stream, then one packet holding the document.
QByteArray wrap(const protobuf::http::settings::SettingsV1 &document);

// The document of the last packet of a stream as wrap() writes it, or the bytes taken as a
// bare document. False when they are neither.
bool unwrap(const QByteArray &bytes, protobuf::http::settings::SettingsV1 *document);

} // namespace SettingsStream
