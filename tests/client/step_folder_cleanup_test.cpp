// Local step folders are deleted only inside the working folder.
#include "pages/project/step_folder_cleanup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vuvudovi;

namespace {

// Creates any missing parent folders before opening, so a test can name a file several levels
// below folders that do not exist yet.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

class StepFolderCleanup : public ::testing::Test {
protected:
    // Each test gets a working folder and, beside it, an outside folder with keep.txt whose
    // survival shows deletion stayed inside; 5_demo is the project the step names resolve under.
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        working_ = tmp_.path() + "/Vuvudovi";
        outside_ = tmp_.path() + "/outside";
        touch(outside_ + "/keep.txt");
        QDir().mkpath(working_ + "/5_demo");
    }

    QTemporaryDir tmp_;
    QString working_;
    QString outside_;
};

// Each refused pair climbs out with "..", is absolute, or names no step folder ("" or "."), and
// must give an empty path; the last check shows ".." inside a longer name is plain text.
TEST_F(StepFolderCleanup, NamesThatLeaveTheProjectGiveNoFolder) {
    const struct {
        const char* project;
        const char* step;
    } refused[] = {
        {"5_demo", "../../outside"},
        {"5_demo", ".."},
        {"5_demo", "02.Trim/../.."},
        {"..", "02.Trim"},
        {"5_x/../..", "02.Trim"},
        {"5_demo", "/etc"},
        {"5_demo", ""},
        {"5_demo", "."},
    };
    // Project and step are printed after a failed expectation to show which pair got through.
    for (const auto& r : refused)
        EXPECT_TRUE(local_step_folder(working_, r.project, r.step).isEmpty()) << r.project << " " << r.step;
    EXPECT_EQ(local_step_folder(working_, "5_demo", "03.mapping"), working_ + "/5_demo/03.mapping");
    EXPECT_EQ(local_step_folder(working_, "5_my..name", "03.mapping"), working_ + "/5_my..name/03.mapping");
}

TEST_F(StepFolderCleanup, DeletesAFolderWithEverythingUnderIt) {
    const QString folder = working_ + "/5_demo/03.mapping";
    touch(folder + "/a.bam");
    touch(folder + "/sub/deeper/b.txt");
    touch(working_ + "/5_demo/02.Trim/keep.fastq");
    // Only 03.mapping goes, with its nested files; a second call on the gone folder reports
    // Missing rather than Deleted.
    EXPECT_EQ(remove_step_folder(working_, folder), FolderRemoval::Deleted);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(working_ + "/5_demo/02.Trim/keep.fastq"));
    EXPECT_EQ(remove_step_folder(working_, folder), FolderRemoval::Missing);
}

TEST_F(StepFolderCleanup, LinksAreNeverFollowedOutOfTheWorkingFolder) {
    // A step folder that is a link to a folder outside.
    const QString linked_step = working_ + "/5_demo/04.fixmate";
    // symlink returns 0 on success; the link sits where a step folder would, so refusing it keeps
    // outside's contents.
    ASSERT_EQ(::symlink(outside_.toUtf8().constData(), linked_step.toUtf8().constData()), 0);
    EXPECT_EQ(remove_step_folder(working_, linked_step), FolderRemoval::Refused);

    // A project folder that is a link to a folder outside.
    QDir().mkpath(outside_ + "/05.filter");
    touch(outside_ + "/05.filter/data.bam");
    ASSERT_EQ(::symlink(outside_.toUtf8().constData(), (working_ + "/6_away").toUtf8().constData()), 0);
    // Here the step folder is real but is reached through a linked project folder, which is also
    // refused.
    EXPECT_EQ(remove_step_folder(working_, working_ + "/6_away/05.filter"), FolderRemoval::Refused);
    EXPECT_TRUE(QFileInfo::exists(outside_ + "/05.filter/data.bam"));

    // A link inside a step folder goes; its target stays.
    const QString folder = working_ + "/5_demo/06.rm_duplicates";
    touch(folder + "/own.txt");
    ASSERT_EQ(::symlink(outside_.toUtf8().constData(), (folder + "/link").toUtf8().constData()), 0);
    EXPECT_EQ(remove_step_folder(working_, folder), FolderRemoval::Deleted);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(outside_ + "/keep.txt"));

    // The working folder itself is never a step folder.
    EXPECT_EQ(remove_step_folder(working_, working_), FolderRemoval::Refused);
    EXPECT_TRUE(QFileInfo::exists(working_ + "/5_demo"));
}

TEST_F(StepFolderCleanup, AFailureNamesTheFileAndStops) {
    // Root can unlink entries in read-only folders, so the failure this test needs would not
    // happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root deletes from read-only folders";
    const QString folder = working_ + "/5_demo/07.variant_call";
    touch(folder + "/locked/inner.vcf");
    // Read and search without write on locked means inner.vcf cannot be unlinked, so removal fails
    // and the file stays.
    QFile::setPermissions(folder + "/locked", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(remove_step_folder(working_, folder), FolderRemoval::Failed);
    EXPECT_TRUE(QFileInfo::exists(folder + "/locked/inner.vcf"));
    // Write access is given back so the temporary folder can be removed when the fixture ends.
    QFile::setPermissions(folder + "/locked",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
