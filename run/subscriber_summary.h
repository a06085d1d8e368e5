#pragma once

#include "reader/model/model.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace nt {

// Adds the verdicts to a run the support tool's reader made; empty: the tool's own.
using RunJudge = std::function<void(reader::Run &)>;

// The run as the support tool reads and judges it, made of the record groups this run
// wrote, as they were given to the report file. Neither the runs before it in the
// file nor the code page the file is written in can change what is judged.
reader::Run judgeOwnRecords(const QString &recordGroups, const RunJudge &judge = {});

// What the subscriber is told at the finish, one short line each: where the line
// breaks (or that nothing was found wrong), the measured download and upload, what
// the line is good for, and what to do. A run that got no diagnosis gets the speeds
// alone.
QStringList summaryLines(const reader::Run &run);

} // namespace nt
