#pragma once

// Inputs read as the tool reads them: each run gets its verdicts.

#include "reader/judge/verdicts.h"
#include "reader/parse/report_reader.h"

namespace nt::test {

inline reader::ReadOptions judged(reader::ReadOptions options = {})
{
    options.finishRun = reader::judging();
    return options;
}

} // namespace nt::test
