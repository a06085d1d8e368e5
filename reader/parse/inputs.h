#pragma once

#include "reader/parse/mime.h"
#include "reader/parse/report_reader.h"

#include <QStringList>

namespace nt::reader {

struct InputTotals {
    int files = 0;     // files looked at
    int filesRead = 0; // files with at least one run
    int runs = 0;
    int errors = 0; // messages that are errors
};

// Every input file of the paths: a file as it is, a folder with every report (*.txt)
// and received e-mail (*.eml) below it, in path order. A file named *.eml, or one that
// starts with e-mail header lines, is read as an e-mail and its attachment
// TEST_OUTPUT.txt is the report. Each run goes to onRun as soon as it is read;
// problems go to onMessage with the file and place, and reading goes on.
InputTotals readInputs(const QStringList &paths, const ReadOptions &options,
                       const RunHandler &onRun, const MessageHandler &onMessage);

// The same, with the files read on `threads` threads at once; runs and messages are
// handed on, on the calling thread, in the same order. A file over 64 MB, and every
// file when threads is 1, is read on the calling thread, run by run.
InputTotals readInputsOnThreads(const QStringList &paths, const ReadOptions &options,
                                const RunHandler &onRun, const MessageHandler &onMessage,
                                int threads);

// One file, by the same rules; returns the number of runs.
int readInputFile(const QString &path, const ReadOptions &options, const RunHandler &onRun,
                  const MessageHandler &onMessage);

// What one e-mail gave: its runs, the reports it carries, and each part that looked
// like a report but gave no run (passed over unread, or read and holding no run).
struct MessageRead {
    int runs = 0;
    int reports = 0;
    QStringList passedOver; // as Reports::passedOver
    QStringList empty;      // "its TEST_OUTPUT (1).txt holds no run"
    QString why;            // when it carries no report at all
};

// Reads every report of an e-mail (findReports), each under its own name: "NAME
// [TEST_OUTPUT.txt]". What is said of each report goes to onMessage; what the result
// holds is the caller's to say.
MessageRead readMessage(const QString &name, QByteArrayView bytes, const ReadOptions &options,
                        const RunHandler &onRun, const MessageHandler &onMessage);

// What is said of the report a message carries before it is read (what is damaged,
// that it was pasted into the text), and the options it is read with (the code page
// its mail part names).
QStringList notesOn(const Attachment &a);
ReadOptions optionsFor(const Attachment &a, ReadOptions options);

// The files a path names as input: the file itself, or every *.txt and *.eml below a
// folder, in path order.
QStringList inputFiles(const QString &path);

// Why writing to output would destroy an input, or nothing: it is one of the input
// files (by any name: a link, another spelling), or it holds a report or an e-mail.
QString overwriteRisk(const QString &output, const QStringList &inputs);

// Whether two paths name the same existing file.
bool sameFile(const QString &a, const QString &b);

} // namespace nt::reader
