#pragma once

#include <QString>

namespace nt {

// The four texts of the welcome screen's entries, exactly as typed.
struct Subscriber {
    QString id;
    QString email;
    QString meno;
    QString cislo;
};

} // namespace nt
