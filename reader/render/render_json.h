#pragma once

#include "reader/model/model.h"

#include <QByteArray>

namespace nt::reader {

// One JSON object on one line, ended by a line feed (JSON Lines); the schema is
// "network-test-report/1", described in docs/support-tool.md.
QByteArray jsonLine(const Run &run);

} // namespace nt::reader
