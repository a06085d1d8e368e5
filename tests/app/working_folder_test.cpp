// Where the program works and writes its report, given where it was started from.
#include "app/working_folder.h"

#include "support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace nt {
namespace {

struct WorkingFolder : ::testing::Test {
    test::TempFolder root;
    QString program = root.file("Program Files/Network TEST");
    QString documents = root.file("users/jana/Documents");
    QString reports = documents + "/Network TEST";
    QString elsewhere = root.file("Desktop");

    WorkingFolder()
    {
        for (const QString &folder : {program, documents, elsewhere})
            QDir().mkpath(folder);
    }
};

TEST_F(WorkingFolder, StartedFromTheProgramsFolderItIsTheUsersDocumentsMadeWhenMissing)
{
    ASSERT_FALSE(QFileInfo::exists(reports));
    EXPECT_EQ(workingFolderAtStart(program, program, documents), reports);
    EXPECT_TRUE(QFileInfo(reports).isDir());
    // Made already: taken as it is, with what it holds.
    QFile report(reports + "/TEST_OUTPUT.txt");
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.close();
    EXPECT_EQ(workingFolderAtStart(program, program, documents), reports);
    EXPECT_TRUE(QFileInfo::exists(reports + "/TEST_OUTPUT.txt"));
}

TEST_F(WorkingFolder, TheProgramsFolderSpelledOtherwiseIsStillIt)
{
    EXPECT_EQ(workingFolderAtStart(program + "/", program, documents), reports);
    EXPECT_EQ(workingFolderAtStart(program + "/../Network TEST", program, documents), reports);
#ifdef _WIN32
    // The same folder in any letter case, with either separator.
    EXPECT_EQ(workingFolderAtStart(QDir::toNativeSeparators(program).toUpper(), program, documents),
              reports);
#else
    ASSERT_TRUE(QFile::link(program, root.file("link")));
    EXPECT_EQ(workingFolderAtStart(root.file("link"), program, documents), reports);
#endif
}

TEST_F(WorkingFolder, AnyOtherFolderIsKeptAndNothingIsMade)
{
    for (const QString &current : {elsewhere, documents, root.file("Program Files")}) {
        SCOPED_TRACE(current.toStdString());
        EXPECT_EQ(workingFolderAtStart(current, program, documents), current);
    }
    EXPECT_EQ(workingFolderAtStart(program, QString(), documents), program);
    EXPECT_FALSE(QFileInfo::exists(reports));
}

TEST_F(WorkingFolder, WithoutAUsableDocumentsFolderTheFolderStartedFromIsKept)
{
    EXPECT_EQ(workingFolderAtStart(program, program, QString()), program);
    // A file where the folder would be made.
    QFile blocker(reports);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(workingFolderAtStart(program, program, documents), program);
}

} // namespace
} // namespace nt
