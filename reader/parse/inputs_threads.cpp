// Reading many input files at once: each file is read on a worker thread into a
// result of its own, and the results are handed on in file order on the calling
// thread, so that what is stored and said is the same as one reader gives.

#include "reader/parse/inputs.h"

#include <QFileInfo>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace nt::reader {

namespace {

// A file this large is read on the calling thread, streamed run by run: held whole
// as a result it would cost memory out of proportion.
constexpr qint64 kLargeFile = 64 << 20;

struct Job {
    Job(QString f, Message m, bool s) : file(std::move(f)), message(std::move(m)), streamed(s) {}
    QString file;          // empty: only a message about a path
    Message message;       // for a path that is no input
    bool streamed = false; // read on the calling thread
    // Filled by a worker: the runs and messages in the order they came.
    std::vector<std::variant<Run, Message>> said;
    int read = 0;
    bool done = false;
};

} // namespace

InputTotals readInputsOnThreads(const QStringList &paths, const ReadOptions &options,
                                const RunHandler &onRun, const MessageHandler &onMessage,
                                int threads)
{
    // One thread: every file is read on the calling thread, no worker is started.
    const bool onCaller = threads <= 1;
    std::vector<Job> jobs;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            jobs.emplace_back(
                QString(), Message{path, 0, QStringLiteral("no such file or folder"), true}, false);
            continue;
        }
        const QStringList files = inputFiles(path);
        if (info.isDir() && files.isEmpty())
            jobs.emplace_back(
                QString(),
                Message{path, 0,
                        QStringLiteral("the folder holds no report (*.txt) and no e-mail (*.eml)"),
                        true},
                false);
        for (const QString &f : files)
            jobs.emplace_back(f, Message{}, onCaller || QFileInfo(f).size() > kLargeFile);
    }

    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0;     // the next job a worker takes
    size_t consumed = 0; // jobs handed on so far
    // Workers stay this many jobs ahead at most, so that memory holds a few files.
    const size_t window = size_t(std::max(threads, 1)) * 2;
    const auto work = [&] {
        std::unique_lock<std::mutex> held(lock);
        while (true) {
            changed.wait(held, [&] { return next >= jobs.size() || next < consumed + window; });
            if (next >= jobs.size())
                return;
            Job &job = jobs[next++];
            if (job.file.isEmpty() || job.streamed)
                continue;
            held.unlock();
            std::vector<std::variant<Run, Message>> said;
            const int read = readInputFile(
                job.file, options, [&](Run &&r) { said.emplace_back(std::move(r)); },
                [&](const Message &m) { said.emplace_back(m); });
            held.lock();
            job.said = std::move(said);
            job.read = read;
            job.done = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (int k = 0; !onCaller && k < threads; ++k)
        workers.emplace_back(work);

    InputTotals totals;
    const MessageHandler counting = [&](const Message &m) {
        if (m.error)
            ++totals.errors;
        onMessage(m);
    };
    const RunHandler counted = [&](Run &&run) {
        ++totals.runs;
        onRun(std::move(run));
    };
    for (size_t k = 0; k < jobs.size(); ++k) {
        Job &job = jobs[k];
        if (job.file.isEmpty()) {
            counting(job.message);
        } else if (job.streamed) {
            ++totals.files;
            if (readInputFile(job.file, options, counted, counting) > 0)
                ++totals.filesRead;
        } else {
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait(held, [&] { return job.done; });
            }
            ++totals.files;
            if (job.read > 0)
                ++totals.filesRead;
            for (auto &item : job.said) {
                if (Run *run = std::get_if<Run>(&item))
                    counted(std::move(*run));
                else
                    counting(std::get<Message>(item));
            }
            job.said = {};
        }
        std::lock_guard<std::mutex> held(lock);
        consumed = k + 1;
        changed.notify_all();
    }
    for (std::thread &w : workers)
        w.join();
    return totals;
}

} // namespace nt::reader
