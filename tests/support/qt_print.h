#pragma once

// Qt texts in gtest's failure messages as text, not as lists of 2-byte objects.

#include <QString>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
