/*
 * Turns the opening records of a run into fields of run: the subscriber and start time, then the
 * lookup reply and the output or failure of each system command. The methods share the cursor i,
 * which stands on a record's first line when lookup and command begin, with the text that names
 * the record on the next line. They also share phase and nextCommand, which tell whether a record
 * comes in its turn. A record that is repeated or out of turn is noted and still read.
 */
#include "reader/parse/run_records.h"

#include "reader/parse/lookup_members.h"

// The set-up records: the run header (the subscriber and the start), the lookup of the
// public address and the five system commands.
namespace nt::reader {

namespace rt = nt::record_texts;

void RunParser::header()
{
    while (has(i) && L[i].isEmpty())
        ++i;
    if (at(i) == longRule() && at(i + 1).startsWith(rt::id()) &&
        at(i + 2).startsWith(rt::email())) {
        run.subscriberId = at(i + 1).mid(rt::id().size());
        const QString emailLine = at(i + 2).mid(rt::email().size());
        const qsizetype n = emailLine.indexOf(rt::name());
        const qsizetype p = emailLine.lastIndexOf(rt::phone());
        // The name label is sought from the left and the phone label from the right, so a phone
        // label repeated inside the name stays part of the name. Without both labels in this order
        // the whole rest of the line is kept as the email.
        if (n >= 0 && p > n) {
            run.email = emailLine.left(n);
            run.name = emailLine.mid(n + rt::name().size(), p - n - rt::name().size());
            run.phone = emailLine.mid(p + rt::phone().size());
        } else {
            run.email = emailLine;
            note(QStringLiteral("header"), i + 2,
                 QStringLiteral("the Email line lacks its name or phone label"));
        }
        i += 3;
    } else {
        note(QStringLiteral("header"), i, QStringLiteral("the run header is not whole"));
    }
    // An empty line, the long rule, the start line, an empty line, the long rule.
    for (qsizetype k = i; k < i + 3 && has(k); ++k) {
        // The start line may stand on any of the three lines from i, so a missing blank line or
        // rule before it does not lose the start time. If none of them has it, i stays put and the
        // phase still moves on to the lookup.
        if (L[k].startsWith(rt::start())) {
            run.startTime = L[k].mid(rt::start().size());
            if (!isStamp(run.startTime))
                note(QStringLiteral("header"), k,
                     QStringLiteral("the start time is not a time stamp"));
            i = k + 1;
            if (at(i).isEmpty() && at(i + 1) == longRule())
                i += 2;
            else
                note(QStringLiteral("header"), i, QStringLiteral("the run header is cut short"));
            phase = Phase::Lookup;
            return;
        }
    }
    note(QStringLiteral("header"), i, QStringLiteral("the run header has no start time"));
    phase = Phase::Lookup;
}

void RunParser::lookup(bool failed)
{
    const qsizetype start = i;
    if (run.lookup.present)
        again(QStringLiteral("lookup"), i, QStringLiteral("a second lookup record"));
    run.lookup.present = true;
    run.lookup.failed = failed;
    if (phase > Phase::Lookup)
        note(QStringLiteral("lookup"), i,
             QStringLiteral("the lookup record stands out of its place"));
    phase = Phase::Commands;
    if (failed) {
        run.lookup.failure = L[i + 1].mid(rt::lookupFailure().size());
        failureRecord(QStringLiteral("lookup"), run.lookup.failure, QStringLiteral("lookup"));
        return;
    }
    // The rendering runs from "{" to the line that ends with "}".
    i += 2;
    QStringList lines;
    while (has(i) && !opensGroup(i)) {
        lines << L[i++];
        if (lines.last().endsWith(u'}'))
            break;
    }
    run.lookup.rendering = lines.join(u'\n');
    bool understood = false;
    run.lookup.members = lookupMembers(run.lookup.rendering, &understood);
    if (!understood)
        note(QStringLiteral("lookup"), start + 2,
             QStringLiteral("the lookup reply was not understood"));
    // There is no break here: should the reply repeat the key, the last "ip" wins.
    for (const auto &[key, value] : run.lookup.members) {
        if (key == u"ip")
            run.lookup.publicAddress = value;
    }
}

// A failure record of the command its label names; false for a label of none.
bool RunParser::commandFailure()
{
    const QString rest = L[i + 1].mid(rt::commandFailure().size());
    for (int k = 0; k < 5; ++k) {
        // The ": " is part of the comparison, so a label that merely begins another one cannot
        // match it.
        if (rest.startsWith(rt::commandLabels()[k] + QStringLiteral(": "))) {
            command(k, true);
            return true;
        }
    }
    return false;
}

void RunParser::command(int index, bool failed)
{
    const QString label = rt::commandLabels()[index];
    const QString part = QStringLiteral("command ") + label;
    // After command 2 nextCommand is 3, so a record of command 1 is noted and sets it back to 2;
    // command 2 would then count as in turn. Commands that were skipped are not noted here.
    if (index < nextCommand || phase > Phase::Commands)
        note(part, i, QStringLiteral("the record of this command stands out of its place"));
    phase = Phase::Commands;
    nextCommand = index + 1;
    CommandOutput &c = run.commands[index];
    if (c.present)
        again(part, i, QStringLiteral("a second record of the command %1").arg(label));
    c.label = label;
    c.present = true;
    c.failed = failed;
    if (failed) {
        // The 2 is the length of the ": " after the label.
        c.text = L[i + 1].mid(rt::commandFailure().size() + label.size() + 2);
        failureRecord(part, c.text, part);
        return;
    }
    c.text = outputAfterRule(part);
}

} // namespace nt::reader
