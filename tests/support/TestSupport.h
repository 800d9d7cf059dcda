#pragma once

#include <QString>

namespace TestSupport {

// Path of a file under tests/fixtures.
QString fixturePath(const QString &relative);

} // namespace TestSupport
