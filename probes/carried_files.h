#pragma once

#include "run/failure.h"

#include <QString>

#include <optional>

namespace nt {

struct Settings;

// Writes the carried program fileName (from the carried-files folder) to target,
// byte for byte, creating the file or replacing its whole content. Nothing on
// success; otherwise a failure of kind "OSError" that names the file and the reason.
std::optional<Failure> writeCarriedProgram(const Settings &s, const QString &fileName,
                                           const QString &target, const QString &where);

// Removes path if something is there. Nothing when it is gone afterwards (or never
// was); otherwise a failure of kind "OSError".
std::optional<Failure> removeIfPresent(const QString &path, const QString &where);

} // namespace nt
